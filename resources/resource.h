// Resource identifiers of Korvel.dll.
#pragma once

#define IDS_MODULE_NAME 100
#define IDD_PLUGIN_EDITOR 129
#define IDC_PAGE_TABS 1002
