/* validity.h: what the folder names and decorations of a pack say about a candidate:
   the path-marker score (how well the INF's folder fits the Windows version and
   architecture), the rules that reject a candidate, and whether its catalog names
   the running Windows. */
#ifndef TOLVANE_VALIDITY_H
#define TOLVANE_VALIDITY_H

#include <wchar.h>

#include "matcher/matcher.h"

#define PATHMARKER_COUNT 31

/* One folder-name marker. */
typedef struct pathmarker_t {
    const char *pattern;        /* lower case, searched case-sensitively in the
                                   lower-cased folder */
    int major;                  /* Windows major version; -1 none; 0 counts as a
                                   match without version or architecture */
    int minor;                  /* Windows minor version; -1 none */
    int arch;                   /* 0 x86, 1 x64, -1 any */
} pathmarker_t;

extern const pathmarker_t pathmarker_table[PATHMARKER_COUNT];

/* The path-marker score of a narrow folder text on the state's system: 0 when no
   marker occurs; the low three bits are all set when one occurs and the version and
   architecture fit or are not given. 0 also when the copy cannot be made (logged). */
int pathmarker_score(const state_t *state, const char *folder);

/* VALIDITY_REJECTED, _ACCEPTED or _CONFIRMED by the rules in their order; called while
   the candidate is built, after its decoration and marker scores are set. */
int candidate_validity(const candidate_t *cand, state_t *state, int decoration_score);
/* The same, with the highest decoration score of the candidate's manufacturer line
   given (manufacturer_bestdecoration), so that a build over many model lines of one
   manufacturer line reckons it once. */
int candidate_validityfor(const candidate_t *cand, state_t *state, int decoration_score, int best_decoration);
/* The highest decoration score on this system among the models sections listed on
   manufacturer line manufacturer of pack; -1 when the line is absent or lists none. */
int manufacturer_bestdecoration(const driverpack_t *pack, int manufacturer, const state_t *state);
/* False when the candidate lies in a notebook-only folder that does not apply to this
   computer (laptop_detected, vendor_marker). */
int candidate_notebookrule(const candidate_t *cand);
/* True when the device's first hardware ID contains hwid_part and the candidate's
   models-section name contains section_part (both without regard to case). */
int candidate_idsectionrule(const candidate_t *cand, state_t *state, const wchar_t *hwid_part,
                            const char *section_part);
/* True when the device's first hardware ID contains part, without regard to case. */
int candidate_hwidcontains(const candidate_t *cand, state_t *state, const wchar_t *part);
/* False when a version-matched folder's driver version does not fit this Windows. */
int candidate_versionrule(const candidate_t *cand, const state_t *state);
/* The catalog column that applies: 7, 5, 4, 3, or 0 for none. */
int candidate_catindex(const candidate_t *cand, const state_t *state);
/* True when the OS attribute of that column names the running Windows ("2:%d.%d"). */
int candidate_signedforos(const candidate_t *cand, const state_t *state);

#endif
