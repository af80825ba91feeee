# Test sources (relative to tests/) that do not compile or link for Windows
# yet, grouped by first cause; the Windows build leaves them out. The list
# only shrinks: a source that builds for Windows comes off it.
set(TARN_WINDOWS_PENDING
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
