/* Tests of option words, options files, "settings.cfg" and the pre-start options. */
#include <gtest/gtest.h>

#include "core/log.h"
#include "core/prestart.h"
#include "core/settings.h"
#include "e2e.h"

class Settings : public ::testing::Test {
  protected:
    void SetUp() override
    {
        settings_reset();
        installedid_clear();
    }
    void TearDown() override
    {
        settings_reset();
        installedid_clear();
    }
    /* Parses a command line (word 0 is the program) and returns what was logged. */
    std::string parse(const wchar_t *line)
    {
        logcap_begin();
        settings_parseargs(line, 1);
        return logcap_end();
    }
};

struct text_case_t {
    const wchar_t *line;
    const wchar_t *target_name;
    wchar_t *target;
    const wchar_t *expect;
};

TEST_F(Settings, TextValues)
{
    const text_case_t cases[] = {
        {L"p -drp_dir:D:\\packs", L"drp_dir", drp_dir, L"D:\\packs"},
        {L"p \"-index_dir:my indexes\"", L"index_dir", index_dir, L"my indexes"},
        {L"p /output_dir:out", L"output_dir", output_dir, L"out"},
        {L"p -data_dir:", L"data_dir", data_dir, L""},
        {L"p -lang:Deutsch", L"lang", lang, L"Deutsch"},
        {L"p -theme:Dark", L"theme", theme, L"Dark"},
        {L"p -hwid:PCI\\VEN_1", L"hwid", hwid_opt, L"PCI\\VEN_1"},
        {L"p -extractdir:x", L"extractdir", extractdir, L"x"},
        {L"p -ls:a.snp", L"snapshot_name", snapshot_name, L"a.snp"},
        /* a value with an option inside stays one value */
        {L"p \"-finish_cmd:run.cmd -drp_dir:zzz\"", L"finish_cmd", finish_cmd, L"run.cmd -drp_dir:zzz"},
        {L"p -drp_dir:a -drp_dir:b", L"drp_dir", drp_dir, L"b"},
    };
    for (const text_case_t &c : cases) {
        settings_reset();
        parse(c.line);
        EXPECT_STREQ(c.target, c.expect) << c.target_name;
    }
    settings_reset();
    parse(L"p \"-finish_cmd:run.cmd -drp_dir:zzz\"");
    EXPECT_STREQ(drp_dir, L"drivers");
}

TEST_F(Settings, NumbersReadLikeWtoi)
{
    const struct {
        const wchar_t *line;
        int *target;
        int expect;
    } cases[] = {
        {L"p -verbose:255", &verbose, 255},
        {L"p -verbose:0x1FF", &verbose, 0},   /* decimal only */
        {L"p -hintdelay:-5", &hintdelay, -5},
        {L"p -port:12ab", &port, 12},
        {L"p -filters:", &filters, 0},
        {L"p -v:61", &emul_osversion, 61},
        {L"p -a:64", &emul_arch, 64},
        {L"p -a:32", &emul_arch, 32},
        {L"p -expertmode", &expertmode, 1},
    };
    for (const auto &c : cases) {
        settings_reset();
        parse(c.line);
        EXPECT_EQ(*c.target, c.expect) << narrow(c.line);
    }
}

TEST_F(Settings, SwitchesAreCaseSensitiveWholeWords)
{
    const struct {
        const wchar_t *line;
        unsigned flags;     /* expected optflags */
        const char *log;    /* expected in the log, or "" */
    } cases[] = {
        {L"p -nogui", OPT_COMPRESSINDEX | OPT_NOGUI | OPT_AUTOCLOSE, ""},
        {L"p /nogui", OPT_COMPRESSINDEX | OPT_NOGUI | OPT_AUTOCLOSE, ""},
        {L"p -NOGUI", OPT_COMPRESSINDEX, "Unknown argument '-NOGUI'\n"},
        {L"p -noguix", OPT_COMPRESSINDEX, "Unknown argument '-noguix'\n"},
        {L"p -reindex -index_hr -failsafe", OPT_COMPRESSINDEX | OPT_REINDEX | OPT_INDEX_HR | OPT_FAILSAFE, ""},
        {L"p -extractdir:c:\\x", OPT_COMPRESSINDEX | OPT_EXTRACTDIR, ""},
        {L"p -PATH c:\\drv -nogui", OPT_COMPRESSINDEX | 0x108680 | OPT_NOGUI, ""},
        /* without its folder "-PATH" is an unknown word, not a read past the words */
        {L"p -PATH", OPT_COMPRESSINDEX, "Unknown argument '-PATH'\n"},
        {L"p -filtersp -oldstyle", OPT_COMPRESSINDEX | OPT_FILTERSP | OPT_OLDSTYLE, ""},
        {L"p -install one", OPT_COMPRESSINDEX, "Unknown argument '-install'\nUnknown argument 'one'\n"},
    };
    for (const auto &c : cases) {
        settings_reset();
        verbose = LOG_VERBOSE_LOG_ERR;
        std::string log = parse(c.line);
        EXPECT_EQ(optflags, c.flags) << narrow(c.line);
        EXPECT_EQ(log, c.log) << narrow(c.line);
        EXPECT_NE(runmode, RUNMODE_STOP);
    }
    settings_reset();
    parse(L"p -PATH c:\\drv -nogui");
    EXPECT_STREQ(drpext_dir, L"c:\\drv");
}

/* A launcher may pass a command line that starts with blanks: word 0 is then empty. */
TEST_F(Settings, CommandLineWithLeadingBlank)
{
    parse(L" -nogui");
    EXPECT_TRUE(optflags & OPT_NOGUI);
    settings_reset();
    parse(L"\"C:\\my dir\\prog.exe\" -reindex");
    EXPECT_TRUE(optflags & OPT_REINDEX);
}

TEST_F(Settings, ArgsLineIsLogged)
{
    verbose = LOG_VERBOSE_LOG_CON;
    EXPECT_EQ(parse(L"p -nogui"), "Args:[p -nogui]\n");
}

TEST_F(Settings, InstallWithThreeWordsIsNotAnInstallation)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    std::string log = parse(L"p -install a b c");
    EXPECT_NE(runmode, RUNMODE_STOP);
    EXPECT_NE(log.find("Unknown argument '-install'"), std::string::npos);
}

/* The archiver's words follow the word "-7z" itself, never the same letters elsewhere. */
TEST_F(Settings, ArchiverWordsFollowTheWord)
{
    const struct {
        const wchar_t *line;
        const wchar_t *words;
    } cases[] = {
        {L"p -7z x a.7z -oout", L"x a.7z -oout"},
        {L"\"C:\\tool-7z\\tolvane.exe\" -7z t pack.7z", L"t pack.7z"},
        {L"C:\\tool-7z\\tolvane.exe /7z l", L"l"},
        {L"p \"-finish_cmd:x -7z y\" -7z e p.7z", L"e p.7z"},
        {L"p \"a \\\" -7z b\" -7z i", L"i"},   /* an escaped quote stays inside its word */
        {L"p \"-7z\" x", L"x"},
        {L"p -7z  two", L" two"},                /* one blank only is the separator */
        {L"p -7z", L""},
        {L"p -7zip x", L""},
        {L"-7z x", L""},                          /* word 0 is the program */
    };
    for (const auto &c : cases) EXPECT_STREQ(args_find7z(c.line), c.words) << narrow(c.line);
}

TEST_F(Settings, OneShotRunsAreRecordedNotRun)
{
    parse(L"C:\\tool-7z\\p.exe -nogui -7z t a.7z -reindex");
    EXPECT_EQ(oneshot.kind, ONESHOT_7Z);
    EXPECT_STREQ(oneshot.args, L"t a.7z -reindex");
    EXPECT_EQ(runmode, RUNMODE_STOP);
    EXPECT_FALSE(optflags & OPT_REINDEX) << "the archiver's words are not options";
    EXPECT_EQ(exit_code, 0u) << "nothing ran yet";

    settings_reset();
    parse(L"p -install PCI\\VEN_8086 \"C:\\my drivers\\a.inf\"");
    EXPECT_EQ(oneshot.kind, ONESHOT_INSTALL);
    EXPECT_STREQ(oneshot.hwid, L"PCI\\VEN_8086");
    EXPECT_STREQ(oneshot.inf, L"C:\\my drivers\\a.inf");
    EXPECT_EQ(runmode, RUNMODE_STOP);

    settings_reset();
    EXPECT_EQ(oneshot.kind, ONESHOT_NONE);
    EXPECT_EQ(oneshot.hwid, nullptr);
}

TEST_F(Settings, FindCfgAnyCase)
{
    wchar_t file[OPT_TEXT] = L"";
    EXPECT_TRUE(args_findcfg(L"prog -x /CFG:my.cfg", file));
    EXPECT_STREQ(file, L"my.cfg");
    EXPECT_FALSE(args_findcfg(L"-cfg:word0.cfg -nogui", file)) << "word 0 is the program";
}

static std::wstring in_work(const std::wstring &dir, const wchar_t *name)
{
    return dir + L"\\" + name;
}

TEST_F(Settings, OptionsFileLines)
{
    std::wstring dir = e2e_workdir(L"settings_file");
    std::wstring file = in_work(dir, L"opts.cfg");
    ASSERT_TRUE(file_write(file,
                           "# a comment\r\n"
                           "; another\r\n"
                           "   # indented: not a comment\r\n"
                           "/nogui -reindex\r\n"
                           "\r\n"
                           "-x -? -y\r\n"
                           "  \"-drp_dir:a b\"\n"
                           "last"));

    wchar_t text[ARGS_TEXT];
    EXPECT_TRUE(args_loadfile(file.c_str(), text));
    EXPECT_STREQ(text, L"# indented: not a comment -nogui -reindex \"-drp_dir:a b\" last ");

    /* a zero byte ends only its own line */
    ASSERT_TRUE(file_write(file, std::string("-a\0-b\r\n-c\r\n", 12)));
    EXPECT_TRUE(args_loadfile(file.c_str(), text));
    EXPECT_STREQ(text, L"-a -c ");

    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    EXPECT_FALSE(args_loadfile(in_work(dir, L"missing.cfg").c_str(), text));
    std::string log = logcap_end();
    EXPECT_STREQ(text, L"");
    EXPECT_NE(log.find("Failed to open '"), std::string::npos);
    EXPECT_FALSE(settings_readfile(in_work(dir, L"missing.cfg").c_str()));
}

/* The same lines saved by an editor in each of its encodings read the same. */
TEST_F(Settings, OptionsFileEncodings)
{
    std::wstring dir = e2e_workdir(L"settings_encodings");
    std::wstring file = in_work(dir, L"opts.cfg");
    const std::wstring lines = L"# comment\r\n-nogui -reindex\r\n  \"-drp_dir:caf\u00e9 \u4e2d\"\r\n/nostamp";
    const std::wstring expect = L"-nogui -reindex \"-drp_dir:caf\u00e9 \u4e2d\" -nostamp ";
    auto utf16 = [&](bool big) {
        std::string b = big ? "\xFE\xFF" : "\xFF\xFE";
        for (wchar_t c : lines) {
            char lo = (char)(c & 0xFF), hi = (char)(c >> 8);
            b += big ? hi : lo;
            b += big ? lo : hi;
        }
        return b;
    };
    std::string utf8 = "\xEF\xBB\xBF";
    {
        int n = WideCharToMultiByte(CP_UTF8, 0, lines.c_str(), (int)lines.size(), NULL, 0, NULL, NULL);
        std::string u(n, 0);
        WideCharToMultiByte(CP_UTF8, 0, lines.c_str(), n ? (int)lines.size() : 0, &u[0], n, NULL, NULL);
        utf8 += u;
    }
    const struct {
        const char *name;
        std::string bytes;
    } rows[] = {
        {"UTF-16 LE", utf16(false)},
        {"UTF-16 BE", utf16(true)},
        {"UTF-16 LE, odd last byte", utf16(false) + "x"},
        {"UTF-8", utf8},
    };
    for (const auto &r : rows) {
        ASSERT_TRUE(file_write(file, r.bytes));
        wchar_t text[ARGS_TEXT];
        EXPECT_TRUE(args_loadfile(file.c_str(), text)) << r.name;
        EXPECT_STREQ(text, expect.c_str()) << r.name;
    }
}

/* Runs f with the working folder set to dir. */
template <class F> static void in_folder(const std::wstring &dir, F f)
{
    wchar_t old[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, old);
    SetCurrentDirectoryW(dir.c_str());
    f();
    SetCurrentDirectoryW(old);
}

/* What settings_save writes must come back unchanged, whatever the value holds. */
TEST_F(Settings, SavedValuesReadBackTheSame)
{
    const wchar_t *values[] = {
        L"plain",
        L"with blanks in it",
        L"trailing backslash\\",
        L"C:\\",
        L"two trailing\\\\",
        L"a \"quoted\" word",
        L"slash before quote \\\"x",
        L"cmd /c run.cmd -? now",
        L"-?",
        L"caf\u00e9 \u4e2d\u6587",
        L"",
    };
    std::wstring dir = e2e_workdir(L"settings_roundtrip");
    for (const wchar_t *v : values) {
        settings_reset();
        wcscpy(drp_dir, v);
        wcscpy(finish_cmd, v);
        wcscpy(theme, v);
        hintdelay = 1234;
        filters = 7;
        port = 9;
        in_folder(dir, [] { settings_save(); });
        settings_reset();
        in_folder(dir, [] { EXPECT_TRUE(settings_readfile(L"settings.cfg")); });
        EXPECT_STREQ(drp_dir, v) << narrow(v);
        EXPECT_STREQ(finish_cmd, v) << narrow(v);
        EXPECT_STREQ(theme, v) << narrow(v);
        EXPECT_EQ(hintdelay, 1234);
        EXPECT_EQ(filters, 7);
        EXPECT_EQ(port, 9);
    }
}

TEST_F(Settings, SavedFileLayout)
{
    std::wstring dir = e2e_workdir(L"settings_layout");
    in_folder(dir, [] { settings_save(); });
    EXPECT_EQ(file_read(in_work(dir, L"settings.cfg")),
              "\"-drp_dir:drivers\"\r\n"
              "\"-index_dir:indexes\\VNX\"\r\n"
              "\"-output_dir:indexes\\VNX\\txt\"\r\n"
              "\"-data_dir:tools\\VNX\"\r\n"
              "\"-log_dir:logs\"\r\n"
              "\r\n"
              "\"-finish_cmd:\"\r\n"
              "\"-finishrb_cmd:\"\r\n"
              "\"-lang:\"\r\n"
              "\"-theme:(default)\"\r\n"
              "\r\n"
              "-hintdelay:500\r\n"
              "-port:50171\r\n"
              "-downlimit:0\r\n"
              "-uplimit:0\r\n"
              "-filters:1190\r\n"
              "\r\n");
}

/* Of the switches, update checking and "Only update" are kept for the next run (the
   window sets them); every other switch is not saved. */
TEST_F(Settings, SavedSwitches)
{
    const struct {
        unsigned flags;
        const char *line;
    } cases[] = {
        {0, ""},
        {OPT_CHECKUPDATES, "-checkupdates \r\n"},
        {OPT_ONLYUPDATES, "-onlyupdates \r\n"},
        {OPT_CHECKUPDATES | OPT_ONLYUPDATES | OPT_NOGUI | OPT_FAILSAFE, "-checkupdates -onlyupdates \r\n"},
    };
    std::wstring dir = e2e_workdir(L"settings_switches");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        settings_reset();
        optflags |= c.flags;
        in_folder(dir, [] { settings_save(); });
        std::string saved = file_read(in_work(dir, L"settings.cfg"));
        const char *tail = "-filters:1190\r\n\r\n";
        EXPECT_EQ(saved.substr(saved.find(tail)), std::string(tail) + c.line);
        settings_reset();
        unsigned before = optflags;
        in_folder(dir, [] { EXPECT_TRUE(settings_readfile(L"settings.cfg")); });
        EXPECT_EQ(optflags, before | (c.flags & (OPT_CHECKUPDATES | OPT_ONLYUPDATES)));
    }
}

/* The new contents replace the file only when they are complete: a write that fails
   part-way (a full disk; here a file-size limit that the test's runner sets, and
   SETTINGS_SIZE_LIMIT names) leaves the old file whole, and says so. */
TEST_F(Settings, FailedWriteKeepsTheOldFile)
{
    wchar_t limit[32] = L"";
    if (!GetEnvironmentVariableW(L"SETTINGS_SIZE_LIMIT", limit, 32))
        GTEST_SKIP() << "runs only under a file-size limit (the settings_fullwrite test)";
    std::wstring dir = e2e_workdir(L"settings_fullwrite");
    const std::string old = "\"-drp_dir:old packs\"\r\n-filters:6\r\n";
    ASSERT_TRUE(file_write(in_work(dir, L"settings.cfg"), old));
    /* Longer than the limit. */
    std::wstring big((size_t)_wtoi(limit) * 3 / 2, L'p');
    wcscpy(drp_dir, big.c_str());
    verbose |= LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    in_folder(dir, [] { settings_save(); });
    std::string log = logcap_end();
    EXPECT_EQ(file_read(in_work(dir, L"settings.cfg")), old);
    EXPECT_NE(log.find("ERROR in settings_save(): failed to write 'settings.cfg.new'"), std::string::npos) << log;
    EXPECT_FALSE(file_exists(in_work(dir, L"settings.cfg.new")));
}

TEST_F(Settings, PreserveCfgLeavesTheFile)
{
    std::wstring dir = e2e_workdir(L"settings_preserve");
    ASSERT_TRUE(file_write(in_work(dir, L"settings.cfg"), "-nogui\n"));
    optflags |= OPT_PRESERVECFG;
    in_folder(dir, [] { settings_save(); });
    EXPECT_EQ(file_read(in_work(dir, L"settings.cfg")), "-nogui\n");
}

TEST_F(Settings, HwidInstalledValues)
{
    const struct {
        const wchar_t *line;
        int valid;
        const wchar_t *hwid;
        const wchar_t *file;
    } cases[] = {
        {L"p -HWIDInstalled:VID_1234&PID_567", 0, L"", L""},          /* 16 characters */
        {L"p -HWIDInstalled:VID_1234&PID_5678", 1, L"VID_1234&PID_5678", INSTALLEDID_DEFAULT},
        {L"p -hwidinstalled:VID_1234&PID_5678", 1, L"VID_1234&PID_5678", INSTALLEDID_DEFAULT},
        {L"p -HWIDInstalled:A=B=C:\\ids.txt", 0, L"", L""},           /* too short as a whole */
        {L"p -HWIDInstalled:PCI\\VEN_8086=x=C:\\ids.txt", 1, L"PCI\\VEN_8086=x", L"C:\\ids.txt"},
    };
    for (const auto &c : cases) {
        settings_reset();
        installedid_clear();
        parse(c.line);
        EXPECT_EQ(installedid_opts.check, c.valid) << narrow(c.line);
        if (c.valid) {
            EXPECT_STREQ(installedid_opts.hwid, c.hwid);
            EXPECT_STREQ(installedid_opts.file, c.file);
            EXPECT_NE(runmode, RUNMODE_STOP);
        } else {
            EXPECT_EQ(exit_code, 24u);
            EXPECT_EQ(runmode, RUNMODE_STOP);
        }
    }
}

TEST_F(Settings, InvalidHwidInstalledEndsTheParse)
{
    parse(L"p -HWIDInstalled:short -nogui");
    EXPECT_EQ(runmode, RUNMODE_STOP);
    EXPECT_FALSE(optflags & OPT_NOGUI) << "words after the one that ended the run are not examined";
}

TEST_F(Settings, SaveInstalledIdForms)
{
    const struct {
        const wchar_t *line;
        int save;
        const wchar_t *file;
    } cases[] = {
        {L"p -save-installed-id", 1, INSTALLEDID_DEFAULT},
        {L"p -SAVE-INSTALLED-ID:c:\\ids.txt", 1, L"c:\\ids.txt"},
        {L"p \"-save-installed-id rest\"", 1, INSTALLEDID_DEFAULT},
        {L"p -save-installed-idX", 0, L""},
    };
    for (const auto &c : cases) {
        installedid_clear();
        parse(c.line);
        EXPECT_EQ(installedid_opts.save, c.save) << narrow(c.line);
        EXPECT_STREQ(installedid_opts.file, c.file) << narrow(c.line);
    }
}

TEST_F(Settings, HelpWordAnywhere)
{
    parse(L"p -nogui x-?y");
    EXPECT_EQ(installedid_opts.help, 1);
}

TEST_F(Settings, InstalledIdFileCheckAndAppend)
{
    std::wstring dir = e2e_workdir(L"settings_installedid");
    std::wstring file = in_work(dir, L"sub\\ids.txt");
    wcscpy(installedid_opts.file, file.c_str());
    installedid_opts.save = 1;
    installedid_run(&installedid_opts);
    EXPECT_NE(runmode, RUNMODE_STOP) << "saving lets the run go on";
    installedid_append(L"PCI\\VEN_8086&DEV_1234&SUBSYS_00000000");
    installedid_append(L"USB\\VID_0001&PID_0002");
    EXPECT_EQ(file_read(file), "PCI\\VEN_8086&DEV_1234&SUBSYS_00000000\r\nUSB\\VID_0001&PID_0002\r\n");

    const struct {
        const wchar_t *hwid;
        unsigned expect;
    } cases[] = {
        {L"VEN_8086&DEV_1234", 1},    /* inside a longer line */
        {L"usb\\vid_0001&pid_0002", 0},  /* case matters */
        {L"USB\\VID_0001&PID_0002", 1},
        {L"ACPI\\PNP0A08xxxxxxxx", 0},
    };
    for (const auto &c : cases) {
        settings_reset();
        installedid_clear();
        installedid_opts.check = 1;
        wcscpy(installedid_opts.file, file.c_str());
        wcscpy(installedid_opts.hwid, c.hwid);
        installedid_run(&installedid_opts);
        EXPECT_EQ(exit_code, c.expect) << narrow(c.hwid);
        EXPECT_EQ(runmode, RUNMODE_STOP);
    }

    settings_reset();
    installedid_clear();
    installedid_opts.check = 1;
    wcscpy(installedid_opts.file, in_work(dir, L"none.txt").c_str());
    wcscpy(installedid_opts.hwid, L"USB\\VID_0001&PID_0002");
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    installedid_run(&installedid_opts);
    EXPECT_NE(logcap_end().find("Failed to open '"), std::string::npos);
    EXPECT_EQ(exit_code, 0u);

    /* a new run with the save option starts the file afresh */
    installedid_clear();
    installedid_opts.save = 1;
    wcscpy(installedid_opts.file, file.c_str());
    installedid_run(&installedid_opts);
    EXPECT_FALSE(file_exists(file));
}

/* Only a list of hardware IDs is started afresh; anything else under that name is the
   user's and stays as it was, and nothing is appended to it. */
TEST_F(Settings, InstalledIdFileStartedAfreshOnlyWhenItIsAList)
{
    enum { NONE, FILE_, FOLDER };
    std::wstring dir = e2e_workdir(L"settings_idsafety");
    const struct {
        const char *name;
        int kind;
        std::string content;
        bool started;          /* deleted at start and appended to */
    } rows[] = {
        {"missing", NONE, "", true},
        {"written by a run", FILE_, "PCI\\VEN_8086&DEV_1234&SUBSYS_00000000\r\nUSB\\VID_0001&PID_0002\r\n", true},
        {"empty", FILE_, "", true},
        {"line feeds only", FILE_, "ACPI\\PNP0A08\n*PNP0303\n", true},
        {"a letter", FILE_, "Dear customer,\r\nthe invoice follows.\r\n", false},
        {"settings", FILE_, "-drp_dir:x\r\n\"-lang:English\"\r\n", false},
        {"binary", FILE_, std::string("MZ\x90\x00\x03\x00", 6), false},
        {"a folder", FOLDER, "", false},
    };
    int i = 0;
    for (const auto &r : rows) {
        std::wstring file = in_work(dir, (L"ids" + std::to_wstring(i++) + L".txt").c_str());
        if (r.kind == FOLDER) CreateDirectoryW(file.c_str(), NULL);
        if (r.kind == FILE_) {
            ASSERT_TRUE(file_write(file, r.content));
        }
        settings_reset();
        installedid_clear();
        verbose = LOG_VERBOSE_LOG_ERR;
        logcap_begin();
        installedid_parse_save((L"-save-installed-id:" + file).c_str());
        installedid_run(&installedid_opts);
        installedid_append(L"HDAUDIO\\FUNC_01");
        std::string log = logcap_end();
        EXPECT_NE(runmode, RUNMODE_STOP) << r.name;
        DWORD attr = GetFileAttributesW(file.c_str());
        EXPECT_EQ(r.kind == FOLDER, attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) << r.name;
        if (r.started) {
            EXPECT_EQ(file_read(file), "HDAUDIO\\FUNC_01\r\n") << r.name;
            EXPECT_EQ(log, "") << r.name;
        } else {
            EXPECT_EQ(file_read(file), r.content) << r.name;
            EXPECT_NE(log.find("' is not an installed-ID list, it is left alone and no ID is saved\n"),
                      std::string::npos)
                << r.name << "\n" << log;
        }
    }
}

/* The check's file is only read: a save option before it does not empty it. */
TEST_F(Settings, CheckFileIsNeverStartedAfresh)
{
    std::wstring dir = e2e_workdir(L"settings_idcheck");
    std::wstring checked = in_work(dir, L"checked.txt"), saved = in_work(dir, L"saved.txt");
    const std::string ids = "PCI\\VEN_8086&DEV_1234\r\n";
    const struct {
        std::wstring line;
        bool checked_kept, saved_kept;
    } rows[] = {
        {L"p -save-installed-id -HWIDInstalled:VEN_8086&DEV_1234=" + checked, true, true},
        {L"p -save-installed-id:" + checked + L" -HWIDInstalled:VEN_8086&DEV_1234=" + checked, true, true},
        /* the later save names a file of its own: that one is started afresh */
        {L"p -HWIDInstalled:VEN_8086&DEV_1234=" + checked + L" -save-installed-id:" + saved, true, false},
    };
    for (const auto &r : rows) {
        ASSERT_TRUE(file_write(checked, ids));
        ASSERT_TRUE(file_write(saved, ids));
        settings_reset();
        installedid_clear();
        verbose = LOG_VERBOSE_LOG_ERR;
        std::string log = parse(r.line.c_str());
        logcap_begin();
        installedid_run(&installedid_opts);
        log += logcap_end();
        EXPECT_EQ(file_exists(checked), r.checked_kept) << narrow(r.line);
        EXPECT_EQ(file_exists(saved), r.saved_kept) << narrow(r.line);
        EXPECT_EQ(file_read(checked), ids) << "nothing appended";
        EXPECT_NE(runmode, RUNMODE_STOP) << "the check is not made, the run goes on";
        EXPECT_EQ(exit_code, 0u);
        if (!r.saved_kept) continue;
        EXPECT_NE(log.find("is the file of -HWIDInstalled:, it is left alone and no ID is saved\n"), std::string::npos)
            << log;
        installedid_append(L"USB\\VID_0001&PID_0002");
        EXPECT_EQ(file_read(checked), ids) << "nothing appended";
    }
}
