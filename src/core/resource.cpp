/* resource.cpp: the program's own data resources. */
#include "core/resource.h"

#include <windows.h>

#include "core/log.h"

int get_resource(int id, const void **data, int *size)
{
    *data = NULL;
    *size = 0;
    /* The program file itself: in a test exe the resources are linked into the test. */
    HMODULE mod = GetModuleHandleW(NULL);
    HRSRC res = FindResourceW(mod, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(RES_TYPE));
    HGLOBAL handle = res ? LoadResource(mod, res) : NULL;
    const void *bytes = handle ? LockResource(handle) : NULL;
    if (!bytes) {
        log_error("ERROR in get_resource(): failed FindResource(%d)\n", id);
        return 0;
    }
    *data = bytes;
    *size = (int)SizeofResource(mod, res);
    return 1;
}
