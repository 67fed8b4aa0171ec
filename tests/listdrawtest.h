/* listdrawtest.h: a realistic desktop for the list painters, its screens and its
   benchmark: Windows 7 x64 with a graphics card, network, sound, USB 3, chipset,
   Bluetooth, keyboard and tuner devices, their installed drivers (or none), and six
   driver packs indexed from INF texts written for the project, matched and ranked by
   the real matcher, so every status comes from the same rules as in a real scan. */
#ifndef TOLVANE_TESTS_LISTDRAWTEST_H
#define TOLVANE_TESTS_LISTDRAWTEST_H

#include <string>
#include <vector>

#include "gui/layout.h"
#include "gui/listview.h"
#include "gui/manager.h"
#include "matchertest.h"

/* Device class GUIDs as the system names them. */
#define GUID_DISPLAY   L"{4d36e968-e325-11ce-bfc1-08002be10318}"
#define GUID_NET       L"{4d36e972-e325-11ce-bfc1-08002be10318}"
#define GUID_MEDIA     L"{4d36e96c-e325-11ce-bfc1-08002be10318}"
#define GUID_USB       L"{36fc9e60-c465-11cf-8056-444553540000}"
#define GUID_SYSTEM    L"{4d36e97d-e325-11ce-bfc1-08002be10318}"
#define GUID_KEYBOARD  L"{4d36e96b-e325-11ce-bfc1-08002be10318}"
#define GUID_BLUETOOTH L"{e0cbf06c-cd8b-4647-bb8a-263b43f0f974}"
#define GUID_OTHER     L"{4d36e97e-e325-11ce-bfc1-08002be10318}"
#define GUID_NETWIFI   GUID_NET

/* One model line of an INF. */
struct infmodel_t {
    std::string desc;
    std::string section;
    std::string hwid;
};

/* An INF text: [Version] with class, provider, DriverVer and catalog (empty: unsigned),
   one manufacturer with its models section for decoration, install sections. */
inline std::string desk_inf(const std::string &cls, const std::string &provider, const std::string &driverver,
                            const std::string &catalog, const std::string &decoration,
                            const std::vector<infmodel_t> &models)
{
    std::string t = "[Version]\nSignature=\"$Windows NT$\"\nClass=" + cls + "\nProvider=%Prov%\nDriverVer=" +
                    driverver + "\n";
    if (!catalog.empty()) t += "CatalogFile.NTamd64=" + catalog + "\n";
    t += "[Manufacturer]\n%Prov%=Models," + decoration + "\n[Models." + decoration + "]\n";
    for (const infmodel_t &m : models) t += m.desc + " = " + m.section + ", " + m.hwid + "\n";
    for (const infmodel_t &m : models) t += "[" + m.section + "]\n[" + m.section + ".NTamd64]\n";
    t += "[Strings]\nProv=\"" + provider + "\"\n";
    return t;
}

/* Device indexes of the desktop, in the state's order. */
enum {
    DESK_GPU, DESK_LAN, DESK_AUDIO, DESK_USB3, DESK_MEI, DESK_CARDREADER, DESK_TUNER, DESK_KEYBOARD,
    DESK_BLUETOOTH, DESK_WIFI, DESK_COUNT
};

struct desk_t {
    scene_t s;

    desk_t() : s(61, 64)
    {
        const std::string nv = "PCI\\VEN_10DE&DEV_11C0&SUBSYS_84281043";
        driverpack_t *video = s.pack(L"DP_Video_Nvidia_15030.7z");
        s.inf(video,
              desk_inf("Display", "NVIDIA", "02/12/2015,9.18.13.4752", "nv_disp.cat", "NTamd64.6.1",
                       {{"\"NVIDIA GeForce GTX 660\"", "Section041", nv + "&REV_A1"},
                        {"\"NVIDIA GeForce GTX 670\"", "Section043", "PCI\\VEN_10DE&DEV_1189"}}),
              L"NVIDIA\\Win7\\", L"nv_dispi.inf");
        s.cat(video, L"NVIDIA\\Win7\\", L"nv_disp.cat", "2:6.0,2:6.1");
        driverpack_t *video_old = s.pack(L"DP_Video_Nvidia_14100.7z");
        s.inf(video_old,
              desk_inf("Display", "NVIDIA", "06/20/2014,9.18.13.4052", "nv_disp.cat", "NTamd64.6.1",
                       {{"\"NVIDIA GeForce GTX 660\"", "Section041", nv}}),
              L"NVIDIA\\Win7\\", L"nv_dispi.inf");
        s.cat(video_old, L"NVIDIA\\Win7\\", L"nv_disp.cat", "2:6.0,2:6.1");
        driverpack_t *video_other = s.pack(L"DP_Video_Others_12050.7z");
        s.inf(video_other,
              desk_inf("Display", "NVIDIA", "05/02/2012,8.17.12.9610", "nvam.cat", "NTamd64.6.1",
                       {{"\"NVIDIA GeForce GTX 660\"", "Section020", nv}}),
              L"NVIDIA\\Legacy\\", L"nvam.inf");
        s.cat(video_other, L"NVIDIA\\Legacy\\", L"nvam.cat", "2:6.0,2:6.1");

        driverpack_t *lan = s.pack(L"DP_LAN_Realtek_15025.7z");
        s.inf(lan,
              desk_inf("Net", "Realtek", "03/20/2014,7.83.320.2014", "rt64win7.cat", "NTamd64.6.1",
                       {{"\"Realtek PCIe GBE Family Controller\"", "RTL8168E.ndi",
                         "PCI\\VEN_10EC&DEV_8168&SUBSYS_84321043&REV_06"}}),
              L"Realtek\\Win7\\64\\", L"rt64win7.inf");
        s.cat(lan, L"Realtek\\Win7\\64\\", L"rt64win7.cat", "2:6.1");
        s.inf(lan,
              desk_inf("Net", "Atheros", "11/05/2013,10.0.0.274", "netathrx.cat", "NTamd64.6.1",
                       {{"\"Dell Wireless 1703 802.11b/g/n (2.4GHz)\"", "ATHR_DEV_OS61", "PCI\\VEN_168C&DEV_0034"}}),
              L"Atheros\\", L"netathrx.inf");
        s.cat(lan, L"Atheros\\", L"netathrx.cat", "2:6.1");

        driverpack_t *sound = s.pack(L"DP_Sound_Realtek_15020.7z");
        s.inf(sound,
              desk_inf("MEDIA", "Realtek Semiconductor Corp.", "12/26/2014,6.0.1.7422", "RTKVHD64.cat",
                       "NTamd64.6.1",
                       {{"\"Realtek High Definition Audio\"", "IntcAzAudModel", "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0887"}}),
              L"Realtek\\HDA\\", L"HDXRT.inf");
        s.cat(sound, L"Realtek\\HDA\\", L"RTKVHD64.cat", "2:6.1");

        driverpack_t *chipset = s.pack(L"DP_Chipset_Intel_15010.7z");
        s.inf(chipset,
              desk_inf("USB", "Intel Corporation", "01/22/2015,3.0.4.65", "iusb3hcs.cat", "NTamd64.6.1",
                       {{"\"Intel(R) USB 3.0 eXtensible Host Controller\"", "XHCI", "PCI\\VEN_8086&DEV_1E31&REV_04"}}),
              L"Intel\\USB3\\Win7\\x64\\", L"iusb3hcs.inf");
        s.cat(chipset, L"Intel\\USB3\\Win7\\x64\\", L"iusb3hcs.cat", "2:6.1");
        s.inf(chipset,
              desk_inf("System", "Intel", "12/16/2014,11.0.0.1158", "heci.cat", "NTamd64.6.1",
                       {{"\"Intel(R) Management Engine Interface\"", "HECI_INST", "PCI\\VEN_8086&DEV_1C3A"}}),
              L"Intel\\MEI\\", L"heci.inf");
        s.cat(chipset, L"Intel\\MEI\\", L"heci.cat", "2:6.1");
        /* Meant only for Itanium systems: invalid here. */
        s.inf(chipset,
              desk_inf("Net", "Intel", "09/01/2014,16.11.0.0", "netwsw00.cat", "NTia64",
                       {{"\"Intel(R) Centrino(R) Advanced-N 6235\"", "WIFI_IA64", "PCI\\VEN_8086&DEV_088E"}}),
              L"Intel\\WiFi\\IA64\\", L"netwsw00.inf");

        driverpack_t *bt = s.pack(L"DP_Bluetooth_15000.7z");
        s.inf(bt,
              desk_inf("Bluetooth", "CSR", "08/12/2013,6.1.7601.17514", "", "NTamd64.6.1",
                       {{"\"CSR Bluetooth Radio\"", "BthUsb", "USB\\VID_0A12&PID_0001"}}),
              L"CSR\\", L"csrbc.inf");

        /* The devices, in the order a scan finds them. */
        dev(DESK_GPU, L"NVIDIA GeForce GTX 660", GUID_DISPLAY, L"NVIDIA",
            {nv + "&REV_A1", nv, "PCI\\VEN_10DE&DEV_11C0&CC_030000", "PCI\\VEN_10DE&DEV_11C0&CC_0300"},
            {"PCI\\VEN_10DE&CC_030000", "PCI\\VEN_10DE&CC_0300", "PCI\\VEN_10DE", "PCI\\CC_030000", "PCI\\CC_0300"},
            L"PCI\\VEN_10DE&DEV_11C0&SUBSYS_84281043&REV_A1\\4&1C3D25BB&0&0008", 0);
        installed(DESK_GPU, L"NVIDIA GeForce GTX 660", L"NVIDIA", {15, 10, 2013, 9, 18, 13, 3165},
                  L"PCI\\VEN_10DE&DEV_11C0&SUBSYS_84281043", L"oem12.inf", L"Section041", L".NTamd64", 0x80, 1);
        dev(DESK_LAN, L"Realtek PCIe GBE Family Controller", GUID_NET, L"Realtek",
            {"PCI\\VEN_10EC&DEV_8168&SUBSYS_84321043&REV_06", "PCI\\VEN_10EC&DEV_8168&SUBSYS_84321043",
             "PCI\\VEN_10EC&DEV_8168&CC_020000", "PCI\\VEN_10EC&DEV_8168&CC_0200"},
            {"PCI\\VEN_10EC&CC_020000", "PCI\\VEN_10EC&CC_0200", "PCI\\VEN_10EC", "PCI\\CC_020000", "PCI\\CC_0200"},
            L"PCI\\VEN_10EC&DEV_8168&SUBSYS_84321043&REV_06\\01000000684CE00000", 0);
        installed(DESK_LAN, L"Realtek PCIe GBE Family Controller", L"Realtek", {20, 3, 2014, 7, 83, 320, 2014},
                  L"PCI\\VEN_10EC&DEV_8168&SUBSYS_84321043", L"oem7.inf", L"RTL8168E.ndi", L".NTamd64", 0x80, 1);
        dev(DESK_AUDIO, L"High Definition Audio Device", GUID_MEDIA, L"(Standard system devices)",
            {"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0887&SUBSYS_10438445&REV_1003",
             "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0887&SUBSYS_10438445", "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0887"},
            {"HDAUDIO\\FUNC_01&VEN_10EC", "HDAUDIO\\FUNC_01"},
            L"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0887&SUBSYS_10438445&REV_1003\\4&2D2FBB6E&0&0001", 28);
        dev(DESK_USB3, L"Intel(R) USB 3.0 eXtensible Host Controller", GUID_USB, L"Intel Corporation",
            {"PCI\\VEN_8086&DEV_1E31&SUBSYS_84CA1043&REV_04", "PCI\\VEN_8086&DEV_1E31&SUBSYS_84CA1043",
             "PCI\\VEN_8086&DEV_1E31&CC_0C0330", "PCI\\VEN_8086&DEV_1E31&REV_04"},
            {"PCI\\VEN_8086&CC_0C0330", "PCI\\VEN_8086&CC_0C03", "PCI\\VEN_8086", "PCI\\CC_0C0330"},
            L"PCI\\VEN_8086&DEV_1E31&SUBSYS_84CA1043&REV_04\\3&11583659&0&A0", 0);
        installed(DESK_USB3, L"Intel(R) USB 3.0 eXtensible Host Controller", L"Intel Corporation",
                  {3, 7, 2012, 1, 0, 4, 225}, L"PCI\\VEN_8086&DEV_1E31&CC_0C0330", L"oem3.inf", L"XHCI", L".NTamd64",
                  0x80, 2);
        dev(DESK_MEI, L"PCI Simple Communications Controller", GUID_OTHER, L"",
            {"PCI\\VEN_8086&DEV_1C3A&SUBSYS_844D1043&REV_04", "PCI\\VEN_8086&DEV_1C3A&SUBSYS_844D1043",
             "PCI\\VEN_8086&DEV_1C3A"},
            {"PCI\\VEN_8086&CC_078000", "PCI\\VEN_8086&CC_0780", "PCI\\CC_078000"},
            L"PCI\\VEN_8086&DEV_1C3A&SUBSYS_844D1043&REV_04\\3&11583659&0&B0", 28);
        dev(DESK_CARDREADER, L"Base System Device", GUID_OTHER, L"",
            {"PCI\\VEN_1217&DEV_8221&SUBSYS_04B71028&REV_05", "PCI\\VEN_1217&DEV_8221"},
            {"PCI\\VEN_1217&CC_080501", "PCI\\CC_080501"}, L"PCI\\VEN_1217&DEV_8221&SUBSYS_04B71028&REV_05\\4&3A1F7C5&0&00E5",
            28);
        dev(DESK_TUNER, L"Contoso TV Tuner", GUID_MEDIA, L"Contoso", {"USB\\VID_1234&PID_5678&REV_0100", "USB\\VID_1234&PID_5678"},
            {"USB\\Class_FF&SubClass_00", "USB\\Class_FF"}, L"USB\\VID_1234&PID_5678\\6&2A3C9D1&0&2", 0);
        installed(DESK_TUNER, L"Contoso TV Tuner", L"Contoso", {9, 4, 2011, 2, 1, 0, 7}, L"USB\\VID_1234&PID_5678",
                  L"oem21.inf", L"Tuner_Install", L".NT", 0x80, 1);
        dev(DESK_KEYBOARD, L"Standard PS/2 Keyboard", GUID_KEYBOARD, L"(Standard keyboards)", {"ACPI\\PNP0303", "*PNP0303"},
            {}, L"ACPI\\PNP0303\\4&1D401FB5&0", 0);
        installed(DESK_KEYBOARD, L"Standard PS/2 Keyboard", L"Microsoft", {21, 6, 2006, 6, 1, 7601, 17514},
                  L"*PNP0303", L"keyboard.inf", L"STANDARD_Inst", L".NT", 0x80, 1);
        dev(DESK_BLUETOOTH, L"Generic Bluetooth Adapter", GUID_BLUETOOTH, L"(Generic Bluetooth Radio)",
            {"USB\\VID_0A12&PID_0001&REV_8891", "USB\\VID_0A12&PID_0001"},
            {"USB\\Class_E0&SubClass_01&Prot_01", "USB\\Class_E0&SubClass_01", "USB\\Class_E0"},
            L"USB\\VID_0A12&PID_0001\\5&1B2F9A3&0&3", 0);
        installed(DESK_BLUETOOTH, L"Generic Bluetooth Adapter", L"Microsoft", {21, 6, 2006, 6, 1, 7601, 17514},
                  L"USB\\Class_E0&SubClass_01&Prot_01", L"bth.inf", L"BthUsb", L".NT", 0x80, 0x2000);
        dev(DESK_WIFI, L"Network Controller", GUID_OTHER, L"",
            {"PCI\\VEN_8086&DEV_088E&SUBSYS_40608086&REV_24", "PCI\\VEN_8086&DEV_088E"}, {"PCI\\CC_028000"},
            L"PCI\\VEN_8086&DEV_088E&SUBSYS_40608086&REV_24\\4&2D2FBB6E&0&00E4", 22);
        s.state.inf_dir = state_putwstr(&s.state, L"C:\\Windows\\inf\\");
        s.state.locale = 0x409;
        s.run();
    }

  private:
    static std::wstring wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

    void dev(int index, const wchar_t *desc, const wchar_t *guid, const wchar_t *maker, const std::vector<std::string> &hwids,
             const std::vector<std::string> &compat, const wchar_t *instance, unsigned problem)
    {
        std::vector<std::wstring> h, c;
        for (const std::string &id : hwids) h.push_back(wide(id));
        for (const std::string &id : compat) c.push_back(wide(id));
        int d = s.device(h, c, problem);
        (void)index;
        int desc_off = state_putwstr(&s.state, desc);
        int maker_off = state_putwstr(&s.state, maker);
        int inst_off = state_putwstr(&s.state, instance);
        device_t *device = state_device(&s.state, d);
        device->desc = desc_off;
        device->manufacturer = maker_off;
        device->instanceid = inst_off;
        device->node_status = problem ? 0x400 : 0x8;
        CLSIDFromString((LPOLESTR)guid, &device->devinfo.ClassGuid);
    }

    void installed(int d, const wchar_t *desc, const wchar_t *provider, datever_t date, const wchar_t *matching,
                   const wchar_t *inf, const wchar_t *section, const wchar_t *ext, int catalog_bits, int identifier)
    {
        testdriver_t t;
        t.provider = provider;
        t.matching_id = matching;
        t.sectionext = ext;
        t.date = date;
        t.catalog_bits = catalog_bits;
        t.identifier_score = identifier;
        s.driver(d, t);
        int desc_off = state_putwstr(&s.state, desc);
        int inf_off = state_putwstr(&s.state, inf);
        int sec_off = state_putwstr(&s.state, section);
        wchar_t guid[64], key[80];
        StringFromGUID2(state_device(&s.state, d)->devinfo.ClassGuid, guid, 64);
        CharLowerW(guid);
        wsprintfW(key, L"%s\\%04d", guid, d);
        int key_off = state_putwstr(&s.state, key);
        driver_t *drv = state_devicedriver(&s.state, state_device(&s.state, d));
        drv->desc = desc_off;
        drv->inf_name = inf_off;
        drv->inf_section = sec_off;
        state_device(&s.state, d)->driverkey = key_off;
    }
};

/* Puts every item of a list on its target, as after the animation. */
inline void list_settle(manager_t *list)
{
    for (int i = 0; i < list->items_heap.count; i++) list->items[i].pos = list->items[i].target;
}

#endif
