// The Win32 user-interface calls the plug-in uses, in one place.
#pragma once

#include "platform/ui/uibase.h"
#include "platform/ui/uicontrols.h"
#include "platform/ui/uidialog.h"
#include "platform/ui/uifiles.h"
#include "platform/ui/uimenu.h"
#include "platform/ui/uipaint.h"
#include "platform/ui/uishell.h"
#include "platform/ui/uiwindow.h"
