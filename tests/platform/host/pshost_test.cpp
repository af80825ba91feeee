/*
 * Exercises the simulated plug-in host along two routes. The first loads a real plug-in library,
 * calls it through Startup, DoIt and the simulated user actions, and reads back what the plug-in
 * logged. The second installs a small entry function that keeps the basic suite, so the
 * descriptor, reference, control and handle tables can be called directly. Suites stay acquired
 * until they are released, so several tests finish by comparing the counts of acquired suites or
 * live objects with zero.
 */
#include "tools/pshost/pshost.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <gmock/gmock.h>

#include <string>

#include "testlib/testlib.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace uitest;
namespace ui = platform::ui;
using ::testing::HasSubstr;

using HostTest = UiTest;

// Finds the log function by name in the loaded library, so a plug-in must be loaded first. A
// missing symbol yields the text "no log", which makes a comparison fail with a readable message.
std::string PluginLog(pshost::Host& host) {
    auto log = reinterpret_cast<const char* (*)()>(dlsym(reinterpret_cast<void*>(host.Instance()), "TestPluginLog"));
    return log ? log() : "no log";
}

TEST_F(HostTest, LoadsAPluginLibraryAndDrivesItThroughItsSelectorsAndNotifiers) {
    pshost::Host host;
    std::string error;
    ASSERT_TRUE(host.Load(TEST_PSPLUGIN, &error)) << error;
    auto attached = reinterpret_cast<int (*)()>(dlsym(reinterpret_cast<void*>(host.Instance()), "TestPluginAttached"));
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached(), 1) << "DllMain saw the attach";

    EXPECT_EQ(host.Startup(), 0);
    for (DescriptorEventID event : {PSCode("Opn "), PSCode("Cls "), PSCode("slct"), PSCode("save")}) {
        EXPECT_EQ(host.NotifierCount(event), 1) << event;
    }
    // The plug-in's window lives in the host's window table, owned by the host's main window.
    auto windows = ui::TopLevelWindows();
    // The iterator points into the local copy of the window list, so the handle can still be read
    // after Shutdown, when the test checks that the window is gone.
    auto it = std::find_if(windows.begin(), windows.end(), [](HWND w) { return ui::WindowText(w) == u"Test plug-in"; });
    ASSERT_NE(it, windows.end());
    EXPECT_EQ(GetParent(*it), host.MainWindow());

    // The expected log shows that a close is reported with the document left active: closing a.psd
    // logs b.psd. After Quit no document is left, and the entry holds an error code instead of a
    // path.
    host.UserOpen("C:\\work\\a.psd");
    host.UserOpen("D:\\b.psd");
    host.UserSelect("C:\\work\\a.psd");
    host.UserSave();
    host.UserClose();
    host.Quit();
    EXPECT_EQ(PluginLog(host),
              "Opn  C:\\work\\a.psd\nOpn  D:\\b.psd\nslct C:\\work\\a.psd\nsave C:\\work\\a.psd\nCls  D:\\b.psd\n"
              "Cls  error -25920 (hidden)\n");
    host.SetMainWindowVisible(true);

    ui::ExpectMessageBox(IDOK, u"About the test plug-in");
    host.About();
    EXPECT_THAT(ui::TakeFailures(), testing::IsEmpty());

    host.Shutdown();
    EXPECT_EQ(host.NotifierCount(PSCode("Opn ")), 0);
    EXPECT_FALSE(IsWindow(*it));
    // Shutdown takes away the notifiers and the window but leaves four suites held; they are given
    // back only as the library unloads.
    EXPECT_EQ(host.AcquiredSuites(), 4);
    host.Unload();
    EXPECT_EQ(host.AcquiredSuites(), 0) << "the exit-time releases reached the host";
    EXPECT_EQ(host.LiveObjects(), 0);
}

TEST_F(HostTest, DoItReadsTheApplicationAndPlaysEvents) {
    pshost::Host host;
    ASSERT_TRUE(host.Load(TEST_PSPLUGIN, nullptr));
    host.SetHostName("Adobe Photoshop");
    host.SetHostVersion(25, 3, 1);
    host.UserOpen("C:\\work\\a.psd");
    host.UserOpen("C:\\work\\b.psd");
    // b.psd was opened last and is therefore active, so the plug-in's close removes it and a.psd
    // becomes active again.
    EXPECT_EQ(host.DoIt(), 0);
    EXPECT_THAT(PluginLog(host), HasSubstr("DoIt 2 Adobe Photoshop 25 close 0\n"));
    ASSERT_EQ(host.Documents().size(), 1u);
    EXPECT_EQ(host.ActiveDocument()->path, "C:\\work\\a.psd");
    ASSERT_EQ(host.PlayedEvents().size(), 1u);
    EXPECT_EQ(host.PlayedEvents()[0].event, PSCode("Cls "));
    EXPECT_EQ(host.PlayedEvents()[0].saving, PSCode("N   "));
    EXPECT_EQ(host.PlayedEvents()[0].path, "C:\\work\\b.psd");
    EXPECT_THAT(PluginLog(host), testing::Not(HasSubstr("Cls  "))) << "a played event fires no notifier";
    EXPECT_EQ(host.LiveObjects(), 0);
}

TEST_F(HostTest, AFailedSuiteIsTheStartupsError) {
    pshost::Host host;
    ASSERT_TRUE(host.Load(TEST_PSPLUGIN, nullptr));
    host.FailSuite(kPSActionControlSuite);
    EXPECT_EQ(host.Startup(), kSPSuiteNotFoundError);
    EXPECT_EQ(host.NotifierCount(PSCode("Opn ")), 0);
    host.ClearSuiteFailures();
    host.FailSuite(kPSHandleSuite, kSPOutOfMemoryError);
    EXPECT_EQ(host.DoIt(), kSPOutOfMemoryError);
    // Three acquisitions are still outstanding despite the failure, and Unload has to bring them
    // back to zero.
    EXPECT_EQ(host.AcquiredSuites(), 3);
    host.Unload();
    EXPECT_EQ(host.AcquiredSuites(), 0);
}

TEST_F(HostTest, LoadingAMissingLibraryOrEntryFails) {
    pshost::Host host;
    std::string error;
    EXPECT_FALSE(host.Load("/nonexistent/plugin.so", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(host.Loaded());
    EXPECT_EQ(host.Startup(), kSPBadParameterError) << "nothing loaded";
}

// An entry point in the test itself, to reach the suites directly.
SPBasicSuite* gBasic = nullptr;
// Stores the basic suite of whichever host called last in gBasic and reports success, whatever the
// selector. A test must therefore run AcquireSuites on its own host before it uses gBasic.
SPErr KeepBasic(const char*, const char*, void* message) {
    gBasic = static_cast<SPMessageData*>(message)->basic;
    return 0;
}

struct Suites {
    const PSActionDescriptorProcs* d = nullptr;
    const PSActionReferenceProcs* r = nullptr;
    const PSActionControlProcs* c = nullptr;
    const PSHandleSuite2* h = nullptr;
};

// UseEntry has to come before Startup, since it is Startup's call into KeepBasic that fills
// gBasic. Each cast must match the suite name and version requested just above it, because the
// pointers come back untyped.
Suites AcquireSuites(pshost::Host& host) {
    host.UseEntry(KeepBasic);
    host.Startup();
    Suites s;
    const void* t = nullptr;
    EXPECT_EQ(gBasic->AcquireSuite(kPSActionDescriptorSuite, 5, &t), 0);
    s.d = static_cast<const PSActionDescriptorProcs*>(t);
    EXPECT_EQ(gBasic->AcquireSuite(kPSActionReferenceSuite, 3, &t), 0);
    s.r = static_cast<const PSActionReferenceProcs*>(t);
    EXPECT_EQ(gBasic->AcquireSuite(kPSActionControlSuite, 2, &t), 0);
    s.c = static_cast<const PSActionControlProcs*>(t);
    EXPECT_EQ(gBasic->AcquireSuite(kPSHandleSuite, 2, &t), 0);
    s.h = static_cast<const PSHandleSuite2*>(t);
    return s;
}

// Plays an open event for a path held in an alias handle one byte longer than the path: 8
// characters get 9 bytes. The data pointer is obtained by locking the handle. Only the error from
// Play is returned.
SPErr PlayOpen(const Suites& s, const std::string& path) {
    PSHandle alias = s.h->New(static_cast<std::int32_t>(path.size() + 1));
    char* data = nullptr;
    SPBoolean old = 0;
    s.h->SetLock(alias, 1, &data, &old);
    std::copy(path.begin(), path.end(), data);
    s.h->SetLock(alias, 0, &data, &old);
    PIActionDescriptor d = nullptr, result = nullptr;
    s.d->Make(&d);
    s.d->PutAlias(d, PSCode("null"), alias);
    SPErr e = s.c->Play(&result, PSCode("Opn "), d, plugInDialogDontDisplay);
    s.d->Free(d);
    if (result) s.d->Free(result);
    s.h->Dispose(alias);
    return e;
}

TEST_F(HostTest, SuitesServeTheDocumentModel) {
    pshost::Host host;
    Suites s = AcquireSuites(host);
    const void* t = nullptr;
    EXPECT_EQ(gBasic->AcquireSuite(kPSActionControlSuite, 3, &t), kSPSuiteNotFoundError) << "no such version";
    EXPECT_EQ(gBasic->ReleaseSuite("no suite", 1), kSPBadParameterError);
    EXPECT_TRUE(gBasic->IsEqual("SP Interface", "SP Interface"));
    EXPECT_FALSE(gBasic->IsEqual("SP Interface", "SP Access"));

    PIActionReference ref = nullptr;
    PIActionDescriptor out = nullptr;
    s.r->Make(&ref);
    // The reference runs from the inside out: first the property, then the document that owns it,
    // here the current target. Naming the property limits the reply to that one key, and with no
    // document open the same reference yields an error.
    s.r->PutProperty(ref, PSCode("Prpr"), PSCode("IsDr"));
    s.r->PutEnumerated(ref, PSCode("Dcmn"), PSCode("Ordn"), PSCode("Trgt"));
    EXPECT_EQ(s.c->Get(&out, ref), pshost::kNoDocumentError);

    testlib::TempDir dir('P');
    testlib::WriteHostFile(dir.HostPath("a.psd"), "8BPS");
    EXPECT_EQ(PlayOpen(s, "P:\\missing.psd"), pshost::kFileNotFoundError);
    EXPECT_EQ(PlayOpen(s, "P:\\a.psd"), 0);
    ASSERT_NE(host.ActiveDocument(), nullptr);
    host.UserEdit();
    ASSERT_EQ(s.c->Get(&out, ref), 0);
    SPBoolean dirty = 0;
    DescriptorTypeID type = 0;
    EXPECT_EQ(s.d->GetType(out, PSCode("IsDr"), &type), 0);
    EXPECT_EQ(type, PSCode("bool"));
    EXPECT_EQ(s.d->GetBoolean(out, PSCode("IsDr"), &dirty), 0);
    EXPECT_EQ(dirty, 1);
    std::int32_t wrongType = 0;
    EXPECT_EQ(s.d->GetInteger(out, PSCode("IsDr"), &wrongType), kSPUnimplementedError);
    // Starts at 1 so that the check below passes only if HasKey really writes 0.
    SPBoolean has = 1;
    s.d->HasKey(out, PSCode("FilR"), &has);
    EXPECT_EQ(has, 0) << "only the property asked for";
    s.d->Free(out);
    s.r->Free(ref);

    // Saving a read-only file fails, as the real host's save does.
    chmod(dir.HostPath("a.psd").c_str(), 0444);
    PIActionDescriptor save = nullptr, result = nullptr;
    s.d->Make(&save);
    s.d->PutEnumerated(save, PSCode("Svng"), PSCode("YsN "), PSCode("Ys  "));
    // The failed save must leave the document dirty and create no result descriptor: result is
    // freed just once, after the second Play, and the live count still has to end at 0.
    EXPECT_EQ(s.c->Play(&result, PSCode("save"), save, plugInDialogDontDisplay), pshost::kWriteProtectedError);
    EXPECT_TRUE(host.ActiveDocument()->dirty);
    chmod(dir.HostPath("a.psd").c_str(), 0644);
    EXPECT_EQ(s.c->Play(&result, PSCode("save"), save, plugInDialogDontDisplay), 0);
    EXPECT_FALSE(host.ActiveDocument()->dirty);
    s.d->Free(result);
    s.d->Free(save);
    EXPECT_EQ(s.d->Free(save), kSPBadParameterError) << "freed twice";
    EXPECT_EQ(host.LiveObjects(), 0);
    for (const char* name : {kPSActionDescriptorSuite, kPSActionReferenceSuite, kPSActionControlSuite, kPSHandleSuite}) {
        gBasic->ReleaseSuite(name, 0);
    }
    EXPECT_EQ(host.AcquiredSuites(), 0);
}

TEST_F(HostTest, TextValuesRespectTheCallersBuffer) {
    pshost::Host host;
    Suites s = AcquireSuites(host);
    host.SetHostName("Adobe Photoshop");
    PIActionDescriptor d = nullptr;
    s.d->Make(&d);
    s.d->PutString(d, PSCode("HstN"), "Adobe Photoshop");
    std::uint32_t length = 0;
    s.d->GetStringLength(d, PSCode("HstN"), &length);
    // The length leaves out the terminator, while the buffer size passed to GetString includes it:
    // 6 bytes hold 5 characters and the zero.
    EXPECT_EQ(length, 15u);
    char small[6] = "xxxxx";
    EXPECT_EQ(s.d->GetString(d, PSCode("HstN"), small, sizeof small), 0);
    EXPECT_STREQ(small, "Adobe") << "cut with its terminator";
    s.d->Free(d);
    EXPECT_EQ(host.LiveObjects(), 0);
}

}  // namespace
