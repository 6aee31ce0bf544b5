// Resource identifiers of KorvelSamples.dll.
#pragma once

#define IDD_PARAMETERS 101

// Row i of the parameter page uses IDC_LABEL0 + i, IDC_SLIDER0 + i and
// IDC_VALUE0 + i.
#define IDC_LABEL0 1000
#define IDC_SLIDER0 1100
#define IDC_VALUE0 1200

#define IDC_LABEL1 (IDC_LABEL0 + 1)
#define IDC_LABEL2 (IDC_LABEL0 + 2)
#define IDC_LABEL3 (IDC_LABEL0 + 3)
#define IDC_SLIDER1 (IDC_SLIDER0 + 1)
#define IDC_SLIDER2 (IDC_SLIDER0 + 2)
#define IDC_SLIDER3 (IDC_SLIDER0 + 3)
#define IDC_VALUE1 (IDC_VALUE0 + 1)
#define IDC_VALUE2 (IDC_VALUE0 + 2)
#define IDC_VALUE3 (IDC_VALUE0 + 3)
