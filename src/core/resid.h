/* resid.h: the numbers of the program's resources, for the resource script and the
   code alike. Only preprocessor lines: the resource compiler reads this file too. */
#ifndef TOLVANE_RESID_H
#define TOLVANE_RESID_H

#define RES_TYPE            100   /* the type of every data resource below */
#define RES_THEME_METALLIC  202   /* the built-in theme text */
#define RES_LANG_ENGLISH    203   /* the built-in English language text */
#define RES_LICENSE         204   /* the licence text */
#define RES_IMG_EXPAND_UP   205   /* WebP images of the expand arrows: up, */
#define RES_IMG_EXPAND_DOWN 206   /* down, */
#define RES_IMG_EXPAND_UP_H 207   /* up with the mouse over it, */
#define RES_IMG_EXPAND_DN_H 208   /* down with the mouse over it */
#define RES_INSTALL64       209   /* the x86-64 helper program */
#define RES_HELP            210   /* the command-line help text */
#define RES_IMG_211         211   /* a further built-in WebP image */

#define ICON_PROGRAM        200   /* the program's icon group */
#define DLG_LICENSE         301   /* the licence agreement, also the help window */
#define DLG_UPDATE          302   /* the Update dialog */
#define IDC_LICENSE_TEXT    303   /* the text box of dialog 301 */

/* The controls of dialog 302 besides OK (1) and Cancel (2). */
#define IDC_UPD_ACCEPT      304   /* "Accept": OK without closing */
#define IDC_UPD_CHECKALL    305   /* "Check All" */
#define IDC_UPD_UNCHECKALL  306   /* "Uncheck All" */
#define IDC_UPD_THISPC      307   /* "Check only needed for this PC", with its hover hint */
#define IDC_UPD_LIST        308   /* the list view of the offered files */
#define IDC_UPD_TOTAL       309   /* "Total download size: xx MB" */
#define IDC_UPD_ONLYUPDATES 310   /* "Only update" ("-onlyupdates") */

#endif
