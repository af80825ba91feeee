// The host's document events: which document is current, and the checks the
// command object runs when one is opened or closed.
#pragma once

#include "platform/host/pssuites.h"

extern "C" {
void OnOpenNotify(DescriptorEventID event, PIActionDescriptor descriptor, PIDialogPlayOptions options, void* data);
void OnCloseNotify(DescriptorEventID event, PIActionDescriptor descriptor, PIDialogPlayOptions options, void* data);
void OnSelectNotify(DescriptorEventID event, PIActionDescriptor descriptor, PIDialogPlayOptions options,
                    void* data);
}

// Records the document a descriptor names as current and runs the open checks.
void HandleOpenedDocument(PIActionDescriptor descriptor);
