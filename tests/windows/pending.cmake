# Test sources (relative to tests/) that do not compile or link for Windows
# yet, grouped by first cause; the Windows build leaves them out. The list
# only shrinks: a source that builds for Windows comes off it.
set(TARN_WINDOWS_PENDING
  # setenv and unsetenv (most through client/clienttestutil.h and depottestutil.h): 32
  client/connection/client_test.cpp
  client/connection/clientprograms_test.cpp
  client/connection/clientprogress_test.cpp
  client/connection/clientscript_test.cpp
  client/connection/clientsettings_test.cpp
  client/connection/clientuser_test.cpp
  client/connection/cmdvalues_test.cpp
  client/connection/login_test.cpp
  client/connection/permittedpath_test.cpp
  client/connection/relays_test.cpp
  client/handlers/altsynccall_test.cpp
  client/handlers/altsynccheck_test.cpp
  client/handlers/checkfile_test.cpp
  client/handlers/clientaltsync_test.cpp
  client/handlers/workspace_test.cpp
  client/merge/clientmerge_test.cpp
  client/merge/mergeprompt_test.cpp
  client/merge/resolveaction_test.cpp
  client/merge/resolvedepot_test.cpp
  client/merge/resolvehandlers_test.cpp
  client/programtemp.cpp
  client/reconcile/matchflow_test.cpp
  client/reconcile/reconcile_test.cpp
  client/reconcile/reconcilematch_test.cpp
  client/transfer/chunkedsend_test.cpp
  client/transfer/parallel_test.cpp
  client/transfer/receive_script_test.cpp
  client/transfer/receive_test.cpp
  client/transfer/send_test.cpp
  script/bindings/luatarn_test.cpp
  script/engine/luamodules_test.cpp
  script/extensions/clientextension_test.cpp
  # POSIX headers (arpa/inet.h): 3
  client/connection/clienttrust_test.cpp
  script/lcurl/lcurl_test.cpp
  script/lcurl/luacurl_test.cpp
  # POSIX file calls (symlink, lstat, mkdir with a mode): 1
  client/transfer/chunkmap_test.cpp
  # support, net: fork and waitpid for a second process, a Linux OFD lock
  # holder (filelock: python3 through testlib's HostProcess would do)
  support/env/ticketfile_test.cpp
  support/files/fileioappend_test.cpp
  support/files/filelock_test.cpp
  support/files/filesys_test.cpp
  # support: SIGINT, sigpending and a pty drive the interrupt scenarios; a
  # Windows form needs console control events
  support/base/interrupt_test.cpp
  # support, net: POSIX file calls (fcntl, mkfifo, utimensat, readlink,
  # st_mtim, chown, geteuid) and platform/'s path helpers
  support/files/fileioplain_test.cpp
  support/files/fileprim_test.cpp
  net/sslcredentials_test.cpp
  # support: the stand-ins' hooks (code pages, standard streams and event
  # sink, shell record, registry file, OS version), beside cases that would
  # run on Windows: to be split, the registry cases onto the real registry
  support/base/time_test.cpp
  support/charset/charset_test.cpp
  support/env/childprocess_test.cpp
  support/env/enviro_test.cpp
  support/env/errorlog_test.cpp
  support/env/hostenv_test.cpp
)
