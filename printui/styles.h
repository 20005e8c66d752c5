/* Window, dialog and control style bits used by the templates. There is no
   Windows SDK on the build machine, so the values the dialog manager reads
   are spelled out here once. */
#ifndef PRINTFACE_STYLES_H
#define PRINTFACE_STYLES_H

#define WS_POPUP            0x80000000L
#define WS_CHILD            0x40000000L
#define WS_VISIBLE          0x10000000L
#define WS_CAPTION          0x00C00000L
#define WS_BORDER           0x00800000L
#define WS_VSCROLL          0x00200000L
#define WS_SYSMENU          0x00080000L
#define WS_GROUP            0x00020000L
#define WS_TABSTOP          0x00010000L

#define WS_EX_LAYOUTRTL     0x00400000L

#define DS_SETFONT          0x0040L
#define DS_MODALFRAME       0x0080L
#define DS_FIXEDSYS         0x0008L
#define DS_SHELLFONT        (DS_SETFONT | DS_FIXEDSYS)

#define BS_OWNERDRAW        0x000BL
#define SS_OWNERDRAW        0x000DL
#define ES_AUTOHSCROLL      0x0080L
#define CBS_DROPDOWNLIST    0x0003L
#define LBS_NOTIFY          0x0001L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define TBS_AUTOTICKS       0x0001L
#define TBS_BOTH            0x0008L
#define TVS_HASBUTTONS      0x0001L
#define TVS_HASLINES        0x0002L
#define TVS_LINESATROOT     0x0004L
#define TVS_SHOWSELALWAYS   0x0020L

/* Property pages are children of the host's sheet; pop-ups are modal. */
#define PAGE_STYLE          (WS_CHILD | WS_CAPTION | WS_SYSMENU | DS_SHELLFONT)
#define POPUP_STYLE         (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT)
#define VISIBLE_POPUP_STYLE (POPUP_STYLE | WS_VISIBLE)
#define BARE_POPUP_STYLE    (WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SHELLFONT)

#define VS_VERSION_INFO     1
#define VOS_NT_WINDOWS32    0x00040004L
#define VFT_DRV             0x00000003L
#define VFT2_DRV_VERSIONED_PRINTER 0x0000000CL
#define RT_MANIFEST         24
#define ISOLATIONAWARE_MANIFEST_RESOURCE_ID 2

#endif
