/* wmi.cpp: three WQL queries over the WMI COM interfaces, run once per board query
   on the thread that calls them (COM is initialised and released around each run). */
#include "state/wmi.h"

#include <string.h>
#include <windows.h>
#include <wbemidl.h>

#include "core/log.h"

int wmi_security_done;

static HRESULT initsecurity(void)
{
    return CoInitializeSecurity(NULL, -1, NULL, NULL, RPC_C_AUTHN_LEVEL_DEFAULT,
                                RPC_C_IMP_LEVEL_IMPERSONATE, NULL, EOAC_NONE, NULL);
}

HRESULT (*wmi_initsecurity)(void) = initsecurity;

/* One text property wanted from the objects of a query, and where it goes. */
typedef struct wmiprop_t {
    const wchar_t *name;        /* property name */
    wchar_t *target;            /* WMI_TEXT characters */
} wmiprop_t;

/* Copies a text property of an object into its target; anything else leaves it. */
static void wmi_gettext(IWbemClassObject *obj, const wmiprop_t *prop)
{
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(obj->Get(prop->name, 0, &value, NULL, NULL)) && value.vt == VT_BSTR && value.bstrVal) {
        wcsncpy(prop->target, value.bstrVal, WMI_TEXT - 1);
        prop->target[WMI_TEXT - 1] = 0;
    }
    VariantClear(&value);
}

/* Reads element index of a one-dimensional integer array into *out. Returns 0 for
   an element type that is not an integer. */
static int wmi_arrayint(SAFEARRAY *array, VARTYPE type, LONG index, int32_t *out)
{
    union {
        LONG i4;
        SHORT i2;
        BYTE u1;
        VARIANT var;
    } elem;
    memset(&elem, 0, sizeof elem);
    switch (type) {
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_I2: case VT_UI2:
    case VT_I1: case VT_UI1: case VT_VARIANT:
        break;
    default:
        return 0;  /* its element would be a copy to release */
    }
    if (FAILED(SafeArrayGetElement(array, &index, &elem))) return 0;
    switch (type) {
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
        *out = (int32_t)elem.i4;
        return 1;
    case VT_I2:
        *out = elem.i2;
        return 1;
    case VT_UI2:
        *out = (uint16_t)elem.i2;
        return 1;
    case VT_I1: case VT_UI1:
        *out = elem.u1;
        return 1;
    case VT_VARIANT: {
        int ok = SUCCEEDED(VariantChangeType(&elem.var, &elem.var, 0, VT_I4));
        if (ok) *out = (int32_t)elem.var.lVal;
        VariantClear(&elem.var);
        return ok;
    }
    default:
        return 0;
    }
}

/* "ChassisTypes": empty or null gives 0, an array its elements in turn (so the last
   one stays); a failed read or another kind of value leaves *chassis. */
static void wmi_getchassis(IWbemClassObject *obj, int32_t *chassis)
{
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(obj->Get(L"ChassisTypes", 0, &value, NULL, NULL))) {
        if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
            *chassis = 0;
        } else if ((value.vt & VT_ARRAY) && value.parray && SafeArrayGetDim(value.parray) == 1) {
            LONG lo = 0, hi = -1;
            VARTYPE type = VT_EMPTY;
            SafeArrayGetLBound(value.parray, 1, &lo);
            SafeArrayGetUBound(value.parray, 1, &hi);
            SafeArrayGetVartype(value.parray, &type);
            for (LONG i = lo; i <= hi; i++)
                if (!wmi_arrayint(value.parray, type, i, chassis)) break;
        }
    }
    VariantClear(&value);
}

/* Runs one query and reads every object it returns. Returns 0 when the query failed
   (printed). */
static int wmi_query(IWbemServices *services, const wchar_t *cls, const wmiprop_t *props,
                     int count, int32_t *chassis)
{
    wchar_t text[128];
    wformat(text, 128, L"SELECT * FROM %s", cls);
    BSTR language = SysAllocString(L"WQL");
    BSTR query = SysAllocString(text);
    IEnumWbemClassObject *objects = NULL;
    HRESULT hr = language && query
                     ? services->ExecQuery(language, query,
                                           WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                           NULL, &objects)
                     : E_OUTOFMEMORY;
    SysFreeString(language);
    SysFreeString(query);
    if (FAILED(hr) || !objects) {
        log_stdout("FAILED to query for %ws. Error code = 0x%X\n", cls, (unsigned)hr);
        return 0;
    }
    for (;;) {
        IWbemClassObject *obj = NULL;
        ULONG got = 0;
        objects->Next((long)WBEM_INFINITE, 1, &obj, &got);
        if (got == 0 || !obj) break;
        for (int i = 0; i < count; i++) wmi_gettext(obj, &props[i]);
        if (chassis) wmi_getchassis(obj, chassis);
        obj->Release();
    }
    objects->Release();
    return 1;
}

/* The three queries over a connected namespace. Returns 1 when all ran. */
static int wmi_readall(IWbemServices *services, wchar_t *board_maker, wchar_t *board_model,
                       wchar_t *board_product, wchar_t *cs_maker, wchar_t *cs_model,
                       int32_t *chassis)
{
    const wmiprop_t board[3] = {
        {L"Manufacturer", board_maker}, {L"Model", board_model}, {L"Product", board_product}};
    const wmiprop_t system[2] = {{L"Manufacturer", cs_maker}, {L"Model", cs_model}};
    return wmi_query(services, L"Win32_BaseBoard", board, 3, NULL) &&
           wmi_query(services, L"Win32_ComputerSystem", system, 2, NULL) &&
           wmi_query(services, L"Win32_SystemEnclosure", NULL, 0, chassis);
}

/* Connects to "ROOT\CIMV2" and reads everything. Returns 1 when all queries ran. */
static int wmi_connect(wchar_t *board_maker, wchar_t *board_model, wchar_t *board_product,
                       wchar_t *cs_maker, wchar_t *cs_model, int32_t *chassis)
{
    IWbemLocator *locator = NULL;
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, NULL, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                  (void **)&locator);
    if (FAILED(hr) || !locator) {
        log_stdout("FAILED to create IWbemLocator object. Error code = 0x%X\n", (unsigned)hr);
        return 0;
    }
    int ok = 0;
    IWbemServices *services = NULL;
    BSTR space = SysAllocString(L"ROOT\\CIMV2");
    hr = space ? locator->ConnectServer(space, NULL, NULL, NULL, 0, NULL, NULL, &services)
               : E_OUTOFMEMORY;
    SysFreeString(space);
    if (FAILED(hr) || !services) {
        log_stdout("FAILED to connect to root\\cimv2. Error code = 0x%X\n", (unsigned)hr);
    } else {
        log_stdout("Connected to ROOT\\CIMV2 WMI namespace\n");
        hr = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, NULL,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, NULL, EOAC_NONE);
        if (FAILED(hr))
            log_stdout("FAILED to set proxy blanket. Error code = 0x%X\n", (unsigned)hr);
        else
            ok = wmi_readall(services, board_maker, board_model, board_product, cs_maker,
                             cs_model, chassis);
        services->Release();
    }
    locator->Release();
    return ok;
}

int wmi_sysinfo(wchar_t *board_maker, wchar_t *board_model, wchar_t *board_product,
                wchar_t *cs_maker, wchar_t *cs_model, int32_t *chassis)
{
    board_maker[0] = board_model[0] = board_product[0] = cs_maker[0] = cs_model[0] = 0;

    HRESULT hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        log_stdout("FAILED to initialize COM library. Error code = 0x%X\n", (unsigned)hr);
        return 0;
    }
    if (!wmi_security_done) {
        hr = wmi_initsecurity();
        /* The system takes this once per process; "too late" means it is set up. */
        wmi_security_done = 1;
        if (FAILED(hr) && hr != RPC_E_TOO_LATE) {
            log_stdout("FAILED to initialize security. Error code = 0x%X\n", (unsigned)hr);
            CoUninitialize();
            return 0;
        }
    }
    int ok = wmi_connect(board_maker, board_model, board_product, cs_maker, cs_model, chassis);
    CoUninitialize();
    return ok;
}
