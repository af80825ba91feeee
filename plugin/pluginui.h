// The Win32 user-interface calls the plug-in uses, in one place.
#pragma once

#include "platform/uibase.h"
#include "platform/uicontrols.h"
#include "platform/uidialog.h"
#include "platform/uifiles.h"
#include "platform/uimenu.h"
#include "platform/uipaint.h"
#include "platform/uishell.h"
#include "platform/uiwindow.h"
