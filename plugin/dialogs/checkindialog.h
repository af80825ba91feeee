// CheckInDialog: the change description, the files of the default
// changelist and the jobs that go into a check-in, the jobs' status, whether
// the files stay checked out and, on servers that support it, what happens
// to unchanged files. The Check In command builds "submit" from its outputs.
#pragma once

#include "plugin/dialogs/plugindialog.h"

class DialogConnection;
class ResultList;
class UniStrDict;

class CheckInDialog : public PluginDialog {
public:
    // form: the "change -o" answers (the first entry is the new-change form);
    // currentFile: the document's depot path; showFiles: the setting
    // OtherChangelistDocuments; onSubmitMode: the server's protocol level is
    // 22 or more.
    CheckInDialog(PluginCommands* owner, DialogConnection& connection, ResultList& form, const WCHAR* currentFile,
                  int showFiles, bool onSubmitMode);

    // Fills the Job Status combo from the server's jobspec; a failure is
    // shown and leaves the combo empty.
    void LoadJobStatuses(HWND dialog, HWND combo);

    // Outputs, set when the dialog ended with 1.
    const WCHAR* Description() const;
    const StrBuf& Files() const { return files; }
    const StrBuf& Jobs() const { return jobs; }
    bool KeepCheckedOut() const { return keepCheckedOut; }
    bool JobStatusChosen() const { return jobStatusChosen; }
    // The "submit -f" option in on-submit mode, else null.
    const WCHAR* SubmitOption() const { return submitOption; }

private:
    INT_PTR OnInit(HWND dialog) override;
    INT_PTR OnCommand(HWND dialog, int id, int code) override;
    void Init(HWND dialog);
    void FillFiles(HWND dialog, UniStrDict& entry);
    bool FillJobs(HWND dialog, UniStrDict& entry);
    int PlaceControls(HWND dialog, bool jobsShown);
    void SetAnchors(HWND dialog, int areas);
    void SetAllFiles(HWND dialog, bool checked);
    bool Submit(HWND dialog);
    void CollectOutputs(HWND dialog);

    StrBuf description;
    ResultList& form;
    const WCHAR* currentFile;
    StrBuf files;
    StrBuf jobs;
    bool keepCheckedOut = false;
    int showFiles;
    DialogConnection& connection;
    bool jobStatusChosen = false;
    bool filesChecked = false;
    const WCHAR* submitOption = nullptr;
    bool onSubmitMode;
};
