/* Tests of the program's resources: what the system reads from the manifest of the
   real program file, and the data resources of the test exe (linked from the same
   resource script). */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/resource.h"
#include "e2e.h"

/* The operating systems that the program file's manifest declares, as the system's
   activation context reads them. */
static std::vector<GUID> manifest_oses(const wchar_t *exe)
{
    std::vector<GUID> oses;
    ACTCTXW ctx;
    ZeroMemory(&ctx, sizeof ctx);
    ctx.cbSize = sizeof ctx;
    ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    ctx.lpSource = exe;
    ctx.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    HANDLE h = CreateActCtxW(&ctx);
    if (h == INVALID_HANDLE_VALUE) return oses;
    std::vector<char> buf(4096);
    SIZE_T got = 0;
    if (QueryActCtxW(0, h, NULL, CompatibilityInformationInActivationContext, buf.data(), buf.size(), &got) &&
        got >= 4) {
        /* A count, then elements of a GUID and a type; newer systems add a 64-bit field
           (and with it 8-byte alignment), which the mingw headers do not know yet. */
        DWORD count;
        memcpy(&count, buf.data(), 4);
        size_t first = 4, stride = 20;
        if (count && got == 8 + 32 * (SIZE_T)count) {
            first = 8;
            stride = 32;
        }
        for (DWORD i = 0; i < count && first + stride * (i + 1) <= got; i++) {
            GUID id;
            DWORD type;
            memcpy(&id, buf.data() + first + stride * i, sizeof id);
            memcpy(&type, buf.data() + first + stride * i + sizeof id, 4);
            if (type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) oses.push_back(id);
        }
    }
    ReleaseActCtx(h);
    return oses;
}

/* Without these the system reports Windows 8 on 8.1, 10 and 11. */
TEST(Resources, ManifestDeclaresWindows7To11)
{
    std::vector<GUID> oses = manifest_oses(TOLVANE_EXE);
    const struct {
        const char *name;
        GUID id;
    } wanted[] = {
        {"Windows 7", {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}}},
        {"Windows 8", {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}}},
        {"Windows 8.1", {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}}},
        {"Windows 10 and 11", {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}}},
    };
    for (const auto &w : wanted) {
        bool found = false;
        for (const GUID &g : oses) found |= IsEqualGUID(g, w.id) != 0;
        EXPECT_TRUE(found) << w.name;
    }
    EXPECT_EQ(oses.size(), 4u);
}

TEST(Resources, DataResourcesByNumber)
{
    const int ids[] = {RES_THEME_METALLIC, RES_LANG_ENGLISH, RES_HELP};
    for (int id : ids) {
        const void *data = NULL;
        int size = 0;
        EXPECT_EQ(get_resource(id, &data, &size), 1) << id;
        EXPECT_NE(data, nullptr);
        EXPECT_GT(size, 100) << id;
    }
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    const void *data = &data;
    int size = 5;
    EXPECT_EQ(get_resource(RES_INSTALL64 + 1000, &data, &size), 0);
    EXPECT_EQ(logcap_end(), "ERROR in get_resource(): failed FindResource(1209)\n");
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
}
