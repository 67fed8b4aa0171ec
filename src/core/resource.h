/* resource.h: the program's own data resources (type 100, numbered in resid.h): the
   built-in language and theme texts, the images, the licence and help texts and the
   x86-64 helper. */
#ifndef TOLVANE_RESOURCE_H
#define TOLVANE_RESOURCE_H

#include "core/resid.h"

/* Finds resource id of type 100 in the program file and stores its address (read-only,
   owned by the system for the life of the process) and its size in bytes. Returns 1;
   0 when it is missing ("ERROR in get_resource(): failed FindResource(%d)\n" logged),
   with a null address and size 0. */
int get_resource(int id, const void **data, int *size);

#endif
