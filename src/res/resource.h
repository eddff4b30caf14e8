// Resource and control identifiers. The numbers are fixed: the settings
// pages, the menus and the tests refer to them.
#pragma once

// Dialog templates
#define IDD_ABOUTBOX            100
#define IDD_MOSSGRAVE_DIALOG    102
#define IDD_PASSWORD_SETUP      143
#define IDD_LOG                 144
#define IDD_PROGRAM_SELECTED    145
#define IDD_CONTENT_FILTER      154
#define IDD_INPUT_PASS          159
#define IDD_TIME_LIMIT          164
#define IDD_TALK_LIMIT          165
#define IDD_SITE_LISTS          166
#define IDD_ACCOUNTS            170
#define IDD_PROFILE_CHOOSER     171
#define IDD_PROGRAM_BUDGETS     190
#define IDD_QUICK_CONTROLS      191
#define IDD_USAGE               180

// Strings
#define IDS_ABOUTBOX            101

// Icons, bitmaps, toolbar, menus
#define IDR_MAINFRAME           128
#define IDI_PROGRAM             141
#define IDR_TOOLBAR             147
#define IDI_ARROW_RIGHT         157
#define IDI_ACCOUNTS            172
#define IDR_TRAY_MENU           160
#define IDR_MAIN_MENU           161
#define IDB_TEXTURE             168

// The bitmaps drawn again at 150 % and 200 % (the icons hold every size in
// one resource). The toolbar's ids also name its layout at that size.
#define IDR_TOOLBAR_150         180
#define IDR_TOOLBAR_200         181
#define IDB_TEXTURE_150         182
#define IDB_TEXTURE_200         183

// Commands
#define ID_TOOLBAR_SAVE         32771
#define ID_TRAY_SHOW            32772
#define ID_TRAY_EXIT            32773
#define ID_UNINSTALL            32775
#define ID_APP_ABOUT_MENU       32776
#define ID_HELP_TOPICS          32777
#define ID_FILE_EXIT            32779
#define ID_TRAY_PAUSE           32790
#define ID_TRAY_EXTRA_TIME      32791
#define IDM_ABOUTBOX            0x0010
#ifndef IDC_STATIC
#define IDC_STATIC              (-1)
#endif
#ifndef ID_HELP
#define ID_HELP                 57670
#endif

// Main window
#define IDC_NAVLIST             1001
#define IDC_SAVE                1023
#define IDC_EXIT                1024
#define IDC_UNINSTALL           1025
#define IDC_QUICK_CONTROLS      1200

// Password prompt
#define IDC_PASSWORD            1044
#define IDC_PASSWORD_WAIT       1045

// About box
#define IDC_MAILLINK            1062

// Password page
#define IDC_PWD_GROUP           1006
#define IDC_PWD_OLD_LABEL       1007
#define IDC_PWD_OLD             1008
#define IDC_PWD_NEW_LABEL       1009
#define IDC_PWD_CONFIRM_LABEL   1010
#define IDC_PWD_CONFIRM         1011
#define IDC_PWD_NEW             1012
#define IDC_PWD_CHANGE          1013
#define IDC_PWD_WAIT            1019

// Log page
#define IDC_LOG_ENABLE          1014
#define IDC_LOG_DAYS            1015
#define IDC_LOG_CLEAR           1016
#define IDC_LOG_VIEW            1017
#define IDC_LOG_OFF_NOTE        1090
#define IDC_LOG_DAY             1091
#define IDC_LOG_REASON          1092
#define IDC_LOG_LIST            1093
#define IDC_LOG_ALLOW           1094
#define IDC_LOG_STATUS          1095
#define IDC_LOG_TOP_SITES       1096
#define IDC_LOG_TOP_PROGRAMS    1097
#define IDC_LOG_USAGE           1300
#define IDC_USAGE_ACCOUNT       1301
#define IDC_USAGE_PERIOD        1302
#define IDC_USAGE_CHART         1303
#define IDC_USAGE_TOTAL         1304
#define IDC_USAGE_DATE          1305
#define IDC_USAGE_DAYTEXT       1306
#define IDC_USAGE_SITES         1307
#define IDC_USAGE_SITES_NOTE    1308
#define IDC_USAGE_BLOCKS        1309
#define IDC_USAGE_ALLOW         1310

// Shared by several pages: the main switch of a page
#define IDC_PAGE_SWITCH         1022

// Content filter page
#define IDC_ADULT_FILTER        1022
#define IDC_DEGREE_HIGH         1038
#define IDC_DEGREE_MEDIUM       1039
#define IDC_DEGREE_LOW          1040
#define IDC_POPUP_FILTER        1051
#define IDC_FLASH_FILTER        1052
#define IDC_VIDEO_FILTER        1060

// Program filter page
#define IDC_PROGRAM_LIST        1020
#define IDC_PROGRAM_FILTER      1022
#define IDC_PROGRAM_ALLOW       1038
#define IDC_PROGRAM_DENY        1039

// Time limit page: pickers 1049 (Monday start) to 1062 (Sunday end)
#define IDC_TIME_LIMIT          1022
#define IDC_TIME_FIRST          1049
#define IDC_TIME_LAST           1062

// Chat tool page
#define IDC_TALK_ICQ            1022
#define IDC_TALK_MSN            1053
#define IDC_TALK_QQ             1054
#define IDC_TALK_SKYPE          1055
#define IDC_TALK_GOOGLE         1057
#define IDC_TALK_AIM            1058
#define IDC_TALK_SINAUC         1059
#define IDC_TALK_WECHAT         1070
#define IDC_TALK_DINGTALK       1071
#define IDC_TALK_DISCORD        1072
#define IDC_TALK_TELEGRAM       1073
#define IDC_TALK_WHATSAPP       1074

// Site list page
#define IDC_SITE_NAME           1080
#define IDC_SITE_ADD_ALLOWED    1081
#define IDC_SITE_ADD_BLOCKED    1082
#define IDC_SITE_ALLOWED        1083
#define IDC_SITE_BLOCKED        1084
#define IDC_SITE_REMOVE         1085
#define IDC_SITE_ALLOWED_GROUP  1086
#define IDC_SITE_BLOCKED_GROUP  1087
#define IDC_SITE_NOTE           1088

// Accounts and profiles page
#define IDC_ACCOUNT_LIST        1090
#define IDC_ACCOUNT_PROFILE     1091
#define IDC_PROFILE_LIST        1092
#define IDC_PROFILE_NAME        1093
#define IDC_PROFILE_ADD         1094
#define IDC_PROFILE_RENAME      1095
#define IDC_PROFILE_DELETE      1096
#define IDC_PROFILE_DEFAULT     1097
#define IDC_ACCOUNT_NOTE        1098
#define IDC_PROFILE_NOTE        1099
#define IDC_PROFILE_GROUP       1100

// The profile chooser above the rule pages
#define IDC_CHOOSER_TEXT        1101
#define IDC_CHOOSER_COMBO       1102

// The time page's daily budget and what goes with it
#define IDC_BUDGET_ENABLE       1201
#define IDC_BUDGET_FIRST        1202
#define IDC_BUDGET_LAST         1208
#define IDC_RECORD_SITES        1209
#define IDC_PROGRAM_BUDGETS     1210
#define IDC_PROGRAM_BUDGET_TEXT 1211

// Program budgets dialog
#define IDC_PB_PROGRAM          1215
#define IDC_PB_MINUTES          1216
#define IDC_PB_PUT              1217
#define IDC_PB_LIST             1218
#define IDC_PB_REMOVE           1219

// Quick controls dialog
#define IDC_QC_ACCOUNT          1221
#define IDC_QC_STATE            1222
#define IDC_QC_UNTIL_TOMORROW   1223
#define IDC_QC_UNTIL_TIME       1224
#define IDC_QC_TIME             1225
#define IDC_QC_PAUSE            1226
#define IDC_QC_RESUME           1227
#define IDC_QC_MINUTES          1228
#define IDC_QC_EXTRA            1229
