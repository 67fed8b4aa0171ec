/* updstatus.cpp: the download status block. */
#include "update/updstatus.h"

update_status_t update_laststatus;
