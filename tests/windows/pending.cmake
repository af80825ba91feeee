# Test sources (relative to tests/) that do not compile or link for Windows
# yet, grouped by first cause; the Windows build leaves them out. The list
# only shrinks: a source that builds for Windows comes off it.
set(TARN_WINDOWS_PENDING
  # setenv and unsetenv (most through client/clienttestutil.h, depottestutil.h and support/filetest.h): 36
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
  support/base/time_test.cpp
  support/files/fileioplain_test.cpp
  support/files/fileprim_test.cpp
  support/files/symlink_test.cpp
  # POSIX headers (arpa/inet.h, netinet/in.h, poll.h, spawn.h, sys/socket.h, sys/wait.h, termios.h); testlib among them: 19
  client/connection/clienttrust_test.cpp
  net/sslcredentials_test.cpp
  net/ssltransport_test.cpp
  rpc/hostile_test.cpp
  rpc/hostlink.cpp
  rpc/rpc_test.cpp
  rpc/rpctest.cpp
  rpc/testserver_test.cpp
  rpc/trust_test.cpp
  script/lcurl/lcurl_test.cpp
  script/lcurl/luacurl_test.cpp
  support/base/interrupt_test.cpp
  support/env/ticketfile_test.cpp
  support/files/fileioappend_test.cpp
  support/files/filelock_test.cpp
  support/files/filesys_test.cpp
  testlib/httpserver.cpp
  testlib/testlib.cpp
  testlib/testserver.cpp
  # POSIX file calls (symlink, lstat, mkdir with a mode): 7
  client/transfer/chunkmap_test.cpp
  support/base/lineends_test.cpp
  support/files/apple_test.cpp
  support/files/filehelpers_test.cpp
  support/files/fileiobuffer_test.cpp
  support/files/fileiounicode_test.cpp
  support/files/gzip_test.cpp
  # the stand-ins' test hooks (code pages, standard streams, event sink, command line): 5
  support/charset/charset_test.cpp
  support/env/childprocess_test.cpp
  support/env/enviro_test.cpp
  support/env/errorlog_test.cpp
  support/env/hostenv_test.cpp
  # open_memstream (a POSIX stream over memory): 2
  support/diff/diff_test.cpp
  support/diff/diffsequence_test.cpp
  # signals and Linux TCP options (SIGPIPE, TCP_KEEPIDLE): 2
  net/stdiotransport_test.cpp
  net/tcp_test.cpp
  # long is 32 bits on Windows (a pointer cast to long): 1
  support/base/arrays_test.cpp
)
