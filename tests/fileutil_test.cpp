/* fileutil_test.cpp: whole-file reads, the extension test, and the folder walk over
   deep trees, folder links (made on the Unix side, which Wine shows as reparse
   points) and folder names that paths cannot reach. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "core/log.h"
#include "e2e.h"

namespace {

TEST(FileReadall, SizesAndFailures)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    std::wstring dir = e2e_workdir(L"fileutil_read");
    file_write(dir + L"\\ten", "0123456789");
    file_write(dir + L"\\empty", "");
    struct {
        const wchar_t *name;
        int limit;
        int size;  /* -1: refused */
        bool logged;
    } rows[] = {
        {L"ten", 10, 10, false},
        {L"ten", 9, -1, true},
        {L"empty", 0, 0, false},
        {L"missing", 100, -1, false},
    };
    for (auto &r : rows) {
        logcap_begin();
        int size = -7;
        char *data = file_readall((dir + L"\\" + r.name).c_str(), r.limit, &size);
        if (r.size < 0) {
            EXPECT_EQ(data, nullptr) << narrow(r.name) << " " << r.limit;
            EXPECT_EQ(size, -7);
        } else {
            ASSERT_NE(data, nullptr) << narrow(r.name);
            EXPECT_EQ(size, r.size);
            EXPECT_EQ(data[size], 0) << "a NUL after the bytes";
        }
        std::string log = logcap_end();
        EXPECT_EQ(log.find("ERROR in file_readall(): ") != std::string::npos, r.logged) << log;
        free(data);
    }
}

TEST(NameHasext, Table)
{
    struct {
        const wchar_t *name, *ext;
        bool has;
    } rows[] = {
        {L"DP_LAN.7z", L".7z", true}, {L"a.INF", L".inf", true}, {L"a.inf.bak", L".inf", false},
        {L"7z", L".7z", false},       {L".7z", L".7z", true},    {L"", L".cat", false},
    };
    for (auto &r : rows) EXPECT_EQ(name_hasext(r.name, r.ext) != 0, r.has) << narrow(r.name);
}

/* Every entry of a walk, by its path below the root, with what the walk said of it. */
struct seen_t {
    int order;
    bool isdir, islink, badname;
};

std::map<std::wstring, seen_t> walk_all(const std::wstring &root, const std::wstring &skip = L"")
{
    std::map<std::wstring, seen_t> seen;
    folderwalk_t w;
    EXPECT_TRUE(folderwalk_open(&w, root.c_str()));
    int n = 0;
    while (folderwalk_next(&w) && n < 100000) {
        std::wstring rel = std::wstring(w.path).substr(root.size() + 1);
        EXPECT_EQ(std::wstring(w.name), rel.substr(rel.rfind(L'\\') + 1));
        EXPECT_EQ(std::wstring(w.path, w.folderlen) + L"\\" + w.name, std::wstring(w.path));
        EXPECT_EQ(seen.count(rel), 0u) << "twice: " << narrow(rel);
        seen[rel] = {n++, w.isdir != 0, w.islink != 0, w.badname != 0};
        if (rel == skip) w.skipdir = 1;
    }
    folderwalk_close(&w);
    folderwalk_close(&w);
    return seen;
}

TEST(FolderWalk, EachFolderIsFollowedByItsContents)
{
    std::wstring root = e2e_workdir(L"fileutil_walk");
    for (const wchar_t *d : {L"\\a", L"\\a\\b", L"\\c", L"\\c\\skipped"}) CreateDirectoryW((root + d).c_str(), NULL);
    for (const wchar_t *f : {L"\\a\\b\\f1.inf", L"\\a\\f2.inf", L"\\g.7z", L"\\c\\skipped\\h.inf"})
        file_write(root + f, "x");
    auto seen = walk_all(root, L"c\\skipped");
    std::vector<std::wstring> want = {L"a", L"a\\b", L"a\\b\\f1.inf", L"a\\f2.inf", L"g.7z", L"c", L"c\\skipped"};
    EXPECT_EQ(seen.size(), want.size());
    for (const std::wstring &w : want) EXPECT_EQ(seen.count(w), 1u) << narrow(w);
    /* A folder's entries come after it and before anything that is not inside it. */
    EXPECT_LT(seen[L"a"].order, seen[L"a\\b"].order);
    EXPECT_EQ(seen[L"a\\b\\f1.inf"].order, seen[L"a\\b"].order + 1);
    int a = seen[L"a"].order, last = std::max(seen[L"a\\f2.inf"].order, seen[L"a\\b\\f1.inf"].order);
    for (auto &e : seen) {
        if (e.first.compare(0, 2, L"a\\") && e.first != L"a") {
            EXPECT_TRUE(e.second.order < a || e.second.order > last) << narrow(e.first);
        }
    }
    EXPECT_TRUE(seen[L"a"].isdir);
    EXPECT_FALSE(seen[L"g.7z"].isdir);

    /* A folder that does not exist walks empty. */
    EXPECT_TRUE(walk_all(root + L"\\none").empty());
}

TEST(FolderWalk, DeepTreeNeedsNoRecursion)
{
    std::wstring root = e2e_workdir(L"fileutil_deep");
    std::wstring p = root;
    const int levels = 110;
    for (int i = 0; i < levels; i++) {
        p += L"\\d";
        ASSERT_TRUE(CreateDirectoryW(p.c_str(), NULL)) << i;
    }
    file_write(p + L"\\x.inf", "x");
    auto seen = walk_all(root);
    EXPECT_EQ(seen.size(), (size_t)levels + 1);
    std::wstring bottom;
    for (int i = 0; i < levels; i++) bottom += L"d\\";
    EXPECT_EQ(seen.count(bottom + L"x.inf"), 1u);
}

/* Links made by the Unix side show as reparse points under Wine: they are returned
   but never entered, so a loop ends and nothing is seen twice. */
TEST(FolderWalk, LinksAreNotEntered)
{
    std::wstring root = e2e_workdir(L"fileutil_links");
    CreateDirectoryW((root + L"\\real").c_str(), NULL);
    file_write(root + L"\\real\\x.inf", "x");
    ASSERT_TRUE(unix_shell(root, "ln -sfn .. real/up && ln -sfn real alias"));
    auto seen = walk_all(root);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[L"real\\up"].islink);
    EXPECT_TRUE(seen[L"alias"].islink);
    EXPECT_FALSE(seen[L"real"].islink);
    EXPECT_EQ(seen.count(L"real\\x.inf"), 1u);
}

TEST(FolderWalk, UnreachableFolderNamesAreNotEntered)
{
    std::wstring root = e2e_workdir(L"fileutil_dots");
    /* Names the Windows side cannot remove: made and removed here. */
    ASSERT_TRUE(unix_shell(root, "rm -rf '...' 'x.' 'y ' && mkdir '...' 'x.' 'y ' ok && "
                                 "touch '.../a.inf' 'x./b.inf' 'y /c.inf' ok/d.inf"));
    auto seen = walk_all(root);
    for (const wchar_t *d : {L"...", L"x.", L"y "}) {
        ASSERT_EQ(seen.count(d), 1u) << narrow(d);
        EXPECT_TRUE(seen[d].badname) << narrow(d);
    }
    EXPECT_FALSE(seen[L"ok"].badname);
    EXPECT_EQ(seen.count(L"ok\\d.inf"), 1u);
    int infs = 0;
    for (auto &e : seen) infs += e.first.find(L".inf") != std::wstring::npos;
    EXPECT_EQ(infs, 1) << "nothing inside the unreachable folders";
    EXPECT_TRUE(unix_shell(root, "rm -rf '...' 'x.' 'y '"));
}

}  // namespace

/* Removing a tree: every level and read-only files and folders go. */
TEST(FolderRemoveTree, RemovesEveryLevel)
{
    std::wstring root = e2e_workdir(L"fileutil_removelevels");
    std::wstring tree = root + L"\\tree", deep = tree;
    CreateDirectoryW(deep.c_str(), NULL);
    for (int i = 0; i < 30; i++) {
        deep += L"\\d" + std::to_wstring(i);
        CreateDirectoryW(deep.c_str(), NULL);
        file_write(deep + L"\\f.inf", "x");
    }
    file_write(tree + L"\\ro.sys", "x");
    SetFileAttributesW((tree + L"\\ro.sys").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW((tree + L"\\d0").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(folder_removetree(tree.c_str()), 1);
    EXPECT_FALSE(file_exists(tree));
    EXPECT_TRUE(file_exists(root));
    EXPECT_EQ(folder_removetree((root + L"\\never").c_str()), 1) << "nothing to remove";
}

/* A link inside the tree, or a root that is a link, is never entered: what it leads
   to stays. (Wine cannot remove a folder link itself, so the tree may stay there.) */
TEST(FolderRemoveTree, LinksAreNotEntered)
{
    std::wstring root = e2e_workdir(L"fileutil_removelinks");
    std::wstring outside = root + L"\\outside", tree = root + L"\\tree";
    CreateDirectoryW(outside.c_str(), NULL);
    CreateDirectoryW(tree.c_str(), NULL);
    file_write(outside + L"\\precious.txt", "keep");
    file_write(tree + L"\\mine.txt", "x");
    ASSERT_TRUE(unix_shell(root, "ln -sfn ../outside tree/link && ln -sfn outside alias"));
    folder_removetree(tree.c_str());
    EXPECT_FALSE(file_exists(tree + L"\\mine.txt"));
    folder_removetree((root + L"\\alias").c_str());
    EXPECT_EQ(file_read(outside + L"\\precious.txt"), "keep");
    EXPECT_TRUE(unix_shell(root, "rm -f tree/link alias"));
}
