// Resource ids of the notifier, apart from the control program's.
#pragma once

#ifndef IDR_MAINFRAME
#define IDR_MAINFRAME 128
#endif
#define IDD_ASK_TIME 900
#define IDC_ASK_PASSWORD 1900
#define IDC_ASK_MINUTES 1901
#define IDC_ASK_WAIT 1902
