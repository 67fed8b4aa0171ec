/* rank.h: each device's candidates put in rank order, best first, with later repeats
   of a candidate marked as duplicates; the matcher's log table and candidate block;
   the comparisons of driver dates and versions. */
#ifndef TOLVANE_RANK_H
#define TOLVANE_RANK_H

#include "core/datever.h"
#include "matcher/matcher.h"

#define RANK_COLUMNS 7          /* width columns of the candidate table */

/* Ranks every device's candidates and marks duplicates (CAND_DUP); turns timer_matcher
   into the milliseconds of build and rank. */
void matcher_rank(matcher_t *matcher);
/* Positive when a ranks before b, negative when after, 0 when equal. Not a strict weak
   ordering: only matcher_rank's selection gives the intended order. */
int candidate_compare(const candidate_t *a, const candidate_t *b);

/* With LOG_VERBOSE_MATCHER: every device with its installed driver and its candidate
   table (log_tofile). */
void matcher_print(matcher_t *matcher);
/* Raises each of the widths to the printed length of the candidate's column. */
void candidate_colwidths(const candidate_t *cand, int widths[RANK_COLUMNS]);
/* Logs one table row with the given widths (all 0: unaligned). */
void candidate_printrow(const candidate_t *cand, const int widths[RANK_COLUMNS]);
/* Logs the candidate block of the installer and the list print. */
void candidate_print(const candidate_t *cand);

/* Positive, 0 or negative as a is later, equal or earlier; 0 under "-filtersp" when b's
   year is below 1000. */
int date_compare(const datever_t *a, const datever_t *b);
/* The same for versions; 0 under "-filtersp" when b's first part is negative. */
int version_compare(const datever_t *a, const datever_t *b);

#endif
