/* textindex.cpp: the text index of a pack. */
#include "index/textindex.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "core/log.h"
#include "index/decor.h"
#include "index/indexfile.h"

#define TXT_LINE 16384

/* Writes one formatted line in the program's printf dialect; a line longer than
   the local buffer (a long description) is formatted into one of its own size. */
static void txt_printf(FILE *f, const char *format, ...)
{
    char local[TXT_LINE];
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int need = _vscprintf(format, args);
    char *buf = local;
    int cap = (int)sizeof local;
    if (need >= cap) {
        buf = (char *)malloc((size_t)need + 1);
        cap = need + 1;
        if (!buf) {
            log_error("No mem %d\n", need + 1);
            buf = local;
            cap = (int)sizeof local;
        }
    }
    int n = log_format(buf, cap, format, again);
    va_end(again);
    va_end(args);
    fwrite(buf, 1, (size_t)n, f);
    if (buf != local) free(buf);
}

/* Record indexes grouped by an owner index, each group in array order (a counting
   sort): the members of owner k are order[first[k]] to order[first[k + 1] - 1]. */
typedef struct groups_t {
    int *first;                 /* owners + 1 entries */
    int *order;                 /* one entry per record */
} groups_t;

static int groups_build(groups_t *g, int owners, int records, const char *base, int stride, int field)
{
    g->first = (int *)calloc((size_t)owners + 2, sizeof(int));
    g->order = (int *)malloc(((size_t)records + 1) * sizeof(int));
    if (!g->first || !g->order) {
        log_error("No mem %d\n", (owners + records + 3) * (int)sizeof(int));
        return 0;
    }
    for (int i = 0; i < records; i++) {
        int32_t k;
        memcpy(&k, base + (size_t)i * stride + field, 4);
        if (k >= 0 && k < owners) g->first[k + 1]++;
    }
    for (int k = 0; k < owners; k++) g->first[k + 1] += g->first[k];
    int *fill = (int *)malloc(((size_t)owners + 1) * sizeof(int));
    if (!fill) {
        log_error("No mem %d\n", (owners + 1) * (int)sizeof(int));
        return 0;
    }
    memcpy(fill, g->first, (size_t)owners * sizeof(int));
    for (int i = 0; i < records; i++) {
        int32_t k;
        memcpy(&k, base + (size_t)i * stride + field, 4);
        if (k >= 0 && k < owners) g->order[fill[k]++] = i;
    }
    free(fill);
    return 1;
}

static void groups_free(groups_t *g)
{
    free(g->first);
    free(g->order);
    g->first = g->order = NULL;
}

/* An INF file's checksum and index, sorted so that equal checksums lie together in
   index order (the sort needs no state outside its items). */
typedef struct bysum_t {
    int32_t checksum;
    int index;
} bysum_t;

static int by_checksum(const void *a, const void *b)
{
    const bysum_t *x = (const bysum_t *)a, *y = (const bysum_t *)b;
    if (x->checksum != y->checksum) return x->checksum < y->checksum ? -1 : 1;
    return x->index - y->index;
}

int driverpack_printtxt(const driverpack_t *pack, FILE *f)
{
    int ninf = pack->inffile_heap.count, nman = pack->manufacturer_heap.count;
    int ndesc = pack->desc_heap.count, nhw = pack->hwid_heap.count;
    txt_printf(f, "%ws\\%ws (%d inf files)\n", driverpack_folder(pack), driverpack_filename(pack), ninf);

    groups_t infman = {NULL, NULL}, mandesc = {NULL, NULL};
    int *firsthw = (int *)malloc(((size_t)ndesc + 1) * sizeof(int));
    bysum_t *sorted = (bysum_t *)malloc(((size_t)ninf + 1) * sizeof(bysum_t));
    int *bysum = (int *)malloc(((size_t)ninf + 1) * sizeof(int));
    int *rank = (int *)malloc(((size_t)ninf + 1) * sizeof(int));
    int *groupof = (int *)malloc(((size_t)ninf + 1) * sizeof(int));
    int ok = firsthw && sorted && bysum && rank && groupof &&
             groups_build(&infman, ninf, nman, (const char *)pack->manufacturers, sizeof(manufacturer_t),
                          offsetof(manufacturer_t, inf)) &&
             groups_build(&mandesc, nman, ndesc, (const char *)pack->descs, sizeof(desc_t),
                          offsetof(desc_t, manufacturer));
    if (!ok) {
        log_error("No mem %d\n", (ndesc + 3 * ninf) * (int)sizeof(int));
        free(firsthw);
        free(sorted);
        free(bysum);
        free(rank);
        free(groupof);
        groups_free(&infman);
        groups_free(&mandesc);
        return 0;
    }
    /* Each line's IDs follow one another; firsthw[d] is the first ID of line d. */
    for (int d = 0; d < ndesc; d++) firsthw[d] = -1;
    for (int h = nhw - 1; h >= 0; h--) {
        int d = pack->hwids[h].desc;
        if (d >= 0 && d < ndesc) firsthw[d] = h;
    }
    for (int i = 0; i < ninf; i++) sorted[i] = {pack->inffiles[i].checksum, i};
    qsort(sorted, (size_t)ninf, sizeof *sorted, by_checksum);
    for (int r = 0; r < ninf; r++) bysum[r] = sorted[r].index;
    for (int r = 0; r < ninf; r++) rank[bysum[r]] = r;
    /* groupof[r]: the rank where the run of equal checksums holding rank r starts;
       its first INF file (the lowest index) stands for the group. */
    for (int r = 0; r < ninf; r++)
        groupof[r] = r > 0 && pack->inffiles[bysum[r - 1]].checksum == pack->inffiles[bysum[r]].checksum ? groupof[r - 1] : r;

    int cursor = 0;
    char section[4096];
    for (int i = 0; i < ninf; i++) {
        const inffile_t *inf = &pack->inffiles[i];
        txt_printf(f, "  %s%s (%d bytes)\n", driverpack_str(pack, inf->folder), driverpack_str(pack, inf->name),
                   inf->size);
        /* Equal files: the first of a group lists the others, each other one the first,
           so that the lines grow with the number of files, not with its square. */
        int g = groupof[rank[i]];
        int end = bysum[g] == i ? ninf : g + 1;
        for (int r = g; r < end && pack->inffiles[bysum[r]].checksum == inf->checksum; r++) {
            const inffile_t *other = &pack->inffiles[bysum[r]];
            if (bysum[r] != i) txt_printf(f, "**%s%s\n", driverpack_str(pack, other->folder), driverpack_str(pack, other->name));
        }
        txt_printf(f, "    date\t\t\t%d/%d/%d\n", inf->date.day, inf->date.month, inf->date.year);
        txt_printf(f, "    version\t\t\t%d.%d.%d.%d\n", inf->date.v1, inf->date.v2, inf->date.v3, inf->date.v4);
        for (int c = 0; c < INF_COLUMNS; c++) {
            if (!inf->fields[c]) continue;
            txt_printf(f, "    %-28s%s\n", inf_column_names[c], driverpack_str(pack, inf->fields[c]));
            if (inf->cats[c]) txt_printf(f, "      %s\n", driverpack_str(pack, inf->cats[c]));
        }

        int plain = 0, counters[DECOR_COUNT];
        for (int k = 0; k < DECOR_COUNT; k++) counters[k] = -1;
        for (int mi = infman.first[i]; mi < infman.first[i + 1]; mi++) {
            int m = infman.order[mi];
            const manufacturer_t *mf = &pack->manufacturers[m];
            if (mf->name) txt_printf(f, "      {%s}\n", driverpack_str(pack, mf->name));
            for (int s = 0; s < mf->count; s++) {
                driverpack_modelsection(pack, section, sizeof section, s, m);
                int d = decor_index(section);
                if (d < 0 && s > 0) txt_printf(f, "!!![%s]\n", section);
                if (d >= 0 && counters[d] < 0) counters[d] = 0;
                txt_printf(f, "        [%s]\n", section);
                for (int di = mandesc.first[m]; di < mandesc.first[m + 1]; di++) {
                    int j = mandesc.order[di];
                    const desc_t *desc = &pack->descs[j];
                    if (desc->decoration != s || firsthw[j] < 0) continue;
                    for (int h = firsthw[j]; h < nhw && pack->hwids[h].desc == j; h++) {
                        const hwid_t *hw = &pack->hwids[h];
                        if (h != 0 && h != cursor + 1) txt_printf(f, "Skip:%d,%d\n", cursor, h);
                        if (d >= 0)
                            counters[d]++;
                        else if (s == 0)
                            plain++;
                        char pos[16];
                        if (hw->position)
                            _snprintf(pos, sizeof pos - 1, "%-2d", hw->position);
                        else
                            strcpy(pos, "  ");
                        pos[sizeof pos - 1] = 0;
                        txt_printf(f, "       %s %-50s%-20s\t%s\n", pos, driverpack_str(pack, hw->id),
                                   driverpack_str(pack, desc->installsection), driverpack_str(pack, desc->description));
                        txt_printf(f, "          feature:%-42hX%-20s\n\n", desc->featurescore & 0xFF,
                                   driverpack_str(pack, desc->foundsection));
                        cursor = h;
                    }
                }
            }
        }
        txt_printf(f, "  Decors:\n");
        txt_printf(f, "    %-15s%d\n", "plain", plain);
        for (int k = 0; k < DECOR_COUNT; k++)
            if (counters[k] >= 0) txt_printf(f, "    %-15s%d\n", decor_table[k].name, counters[k]);
        txt_printf(f, "\n");
    }
    txt_printf(f, "  HWIDS:%d/%d\n", cursor + 1, nhw);

    free(firsthw);
    free(sorted);
    free(bysum);
    free(rank);
    free(groupof);
    groups_free(&infman);
    groups_free(&mandesc);
    return 1;
}

void driverpack_writetxt(const driverpack_t *pack)
{
    wchar_t path[INDEX_PATH];
    driverpack_indexpath(pack, pack->collection->textindex_dir, L"txt", path);
    FILE *f = _wfopen(path, L"wt");
    if (!f) return;
    driverpack_printtxt(pack, f);
    fclose(f);
}

void collection_writetxt(collection_t *col)
{
    timer_indexprint = (long)GetTickCount();
    for (int i = 0; i < collection_packcount(col); i++) driverpack_writetxt(collection_pack(col, i));
    timer_indexprint = (long)GetTickCount() - timer_indexprint;
}
