/*
 * Holds the process-wide configuration values and changes them from a text such as
 * net.tcpsize=512k,security.digest=sha256. SetList cuts the text into items, looks each name up in
 * the numeric table and then in the text table, and hands the value to SetNumeric or SetText,
 * which update the row in place. Callers address rows by position: numeric ones come first, text
 * ones continue from TUN_LAST_NUMERIC. Both tables end with a row whose name is null, and the
 * isSet flag of a row tells a given value from a built-in one.
 */
#include "support/base/tunables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Columns: name, isSet, value, min, max, roundTo, unit, savedDefault, description.
TunableEntry Tunables::numeric[TUN_LAST_NUMERIC + 1] = {
    {"db", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"diff", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"dm", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"dmc", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"ftp", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"handle", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"lbr", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"map", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"net", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"options", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"peek", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"rcs", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"records", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"rpc", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"server", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"spec", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"track", 0, -1, -1, 10, 1, 1, -1, nullptr},
    {"ob", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"viewgen", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"rpl", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"ssl", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"time", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"cluster", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"zk", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"ldap", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"dvcs", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"graph", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"gconn", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"fovr", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"script", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"stg", 0, 0, 0, 30, 1, 1, 0, nullptr},
    {"thread", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"exts", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"protect", 0, 1, 0, 10, 1, 1, 1, nullptr},
    {"heartbeat", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"shelve", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"sqw", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"stm", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"pcheck", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"topology", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"resource", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"s3", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"suptool", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"elog", 0, 1, 0, 5, 1, 1, 1, nullptr},
    {"dltxfer", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"perf", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"webserver", 0, 0, 0, 10, 1, 1, 0, nullptr},
    {"cluster.journal.shared", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.checkpoint.bufsize", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.checkpoint.threads", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.checkpoint.worklevel", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.checkpoint.reqlevel", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.checkpoint.numfiles", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.experimental.logging", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.internal.repair", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.isalive", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.jnlack.shared", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.journalrotate.warnthresh", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.monitor.addthresh", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.monitor.interval", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.monitor.minruntime", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.monitor.term.allow", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.monitor.shared", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.page.migrate", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.partition.dropondelete", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.partition.verify", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.peeking", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.peeking.usemaxlock", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.reorg.disable", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.reorg.misorder", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.reorg.occup", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.rt.io", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"db.trylock", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dbarray.putcheck", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dbarray.reserve", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dbjournal.bufsize", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dbjournal.wordsize", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dbopen.cache", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dbopen.cache.wide", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dbopen.freepct", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dbopen.mismatch.delay", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dbopen.nofsync", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dbopen.pagesize", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dbopen.retry", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"diff.binary.rcs", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"diff.slimit1", 0, 10000000, 10000, INT32_MAX, 1, 1000, 10000000, nullptr},
    {"diff.slimit2", 0, 100000000, 10000, INT32_MAX, 1, 1000, 100000000, nullptr},
    {"diff.sthresh", 0, 50000, 1000, INT32_MAX, 1, 1000, 50000, nullptr},
    {"dm.altsync.enforce", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.annotate.maxsize", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.batch.domains", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.batch.net", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.change.restrict.pending", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.change.skipkeyed", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.changes.thresh1", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.changes.thresh2", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.changeview.openable", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.client.initroot", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.client.limitprotects", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.configure.comment.mandatory", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.copy.attributes", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.copy.movewarn", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.domain.accessupdate", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.domain.accessforce", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.dvcs.allowcasemismatch", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.fetch.preservechangenumbers", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.flushforce", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.flushtry", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.fstat.outputthreshold", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.fstat.maxcontent", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.graph.enabled", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.grep.maxlinelength", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.grep.maxrevs", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.grep.maxcontext", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.have.preload", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.info.hide", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.integ.engine", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.integ.maxact", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.integ.maxbranch", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.integ.multiplestreams", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.integ.stream.allowdepotfilespec", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.integ.streamspec", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.integ.tweaks", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.integ.undo", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.isalive", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.keys.hide", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.labels.search.autoreload", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.lock.batch", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.locks.excl.batch.net", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.locks.global.batch.net", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.locks.global.result.batch.net", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.maxkey", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.obliterate.skiphave", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.obliterate.skiplabel", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.open.show.globallocks", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.password.minlength", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.populate.skipkeyed", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.protects.allow.admin", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.protects.exclusioncheck", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.protects.hide", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.protects.streamspec", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.proxy.protects", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.quick.clients", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.quick.domains", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.quick.have", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.quick.integ", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.quick.resolve", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.quick.rev", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.quick.working", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.renameuser.scanthresh", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.reopen.batch", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.repo.noautocreate", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.repo.unpack", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.resolve.attrib", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.resolve.ignoredeleted", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.rev.scan.thresh", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.revcx.thresh1", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.revcx.thresh2", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.revert.batch", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.rotatelogwithjnl", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.shelve.accessupdate", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.shelve.maxfiles", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.shelve.maxsize", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.shelve.promote", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.status.matchlines", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.status.matchsize", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.stream.parentview", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.stream.components", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.stream.sparse.branchmax", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.sync.streamchange", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.subprotects.grant.admin", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.topology.lastseenupdate", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.user.accessupdate", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.user.accessforce", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.user.accessmode", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.user.allowselfupdate", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.user.autoprotections", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.user.hideinvalid", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.user.insecurelogin", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.user.loginattempts", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.user.noautocreate", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.user.numeric", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.user.resetpassword", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"dm.user.setinitialpasswd", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"filesys.atomic.rename", 0, 1, 0, 1, 1, 1, 1, nullptr},
    {"filesys.binaryscan", 0, 65536, 0, INT32_MAX, 1, 1024, 65536, nullptr},
    {"filesys.bufsize", 0, 65536, 4096, 10485760, 1, 1024, 65536, nullptr},
    {"filesys.cachehint", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"filesys.checklinks", 0, 0, 0, 4, 1, 1, 0, nullptr},
    {"filesys.detectunicode", 0, 1, 0, 1, 1, 1, 1, nullptr},
    {"filesys.detectutf8", 0, 2, 0, 2, 1, 1, 2, nullptr},
    {"filesys.lockdelay", 0, 90, 1, INT32_MAX, 1, 1, 90, nullptr},
    {"filesys.locktimeout", 0, 1000, 0, INT32_MAX, 1, 1, 1000, nullptr},
    {"filesys.locktry", 0, 100, 1, INT32_MAX, 1, 1, 100, nullptr},
    {"filesys.maketmp", 0, 10, 1, INT32_MAX, 1, 1000, 10, nullptr},
    {"filesys.maxmap", 0, 1073741824, 0, INT32_MAX, 1, 1024, 1073741824, nullptr},
    {"filesys.maxsymlink", 0, 1024, 1, INT32_MAX, 1, 1024, 1024, nullptr},
    {"filesys.maxtmp", 0, 1000000, 1, INT32_MAX, 1, 1000, 1000000, nullptr},
    {"filesys.restrictsymlinks", 0, 1, 0, 1, 1, 1, 1, nullptr},
    {"filesys.utf8bom", 0, 1, 0, 2, 1, 1, 1, nullptr},
    {"filesys.extendlowmark", 0, 32768, 0, INT32_MAX, 1024, 1024, 32768, nullptr},
    {"filesys.windows.lfn", 0, 1, 0, 10, 1, 1, 1, nullptr},
    {"filesys.client.nullsync", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"index.domain.owner", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.autocompress", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.bufsize", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.fabricate", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.proxy.case", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.rcs.existcheck", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.rcs.maxlen", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.replica.notransfer", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.retry.max", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.stat.interval", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.s3.uploadretries", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.s3.multipart", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.s3.multipartsz", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.verify.in", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.verify.out", 0, 1, 0, 1, 1, 1, 1, nullptr},
    {"lbr.verify.script.out", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.storage.delay", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.storage.allowsymlink", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.storage.skipkeyed", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.storage.threads", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.rcs.locking", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"lbr.unloaddepot.compress", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"log.cmdgrp.maxlength", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"log.originhost", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"map.joinmax1", 0, 10000, 1, 200000, 1, 1000, 10000, nullptr},
    {"map.joinmax2", 0, 1000000, 1, INT32_MAX, 1, 1000, 1000000, nullptr},
    {"map.limit.maxlookback", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"map.maxwild", 0, 10, 1, 10, 1, 1, 10, nullptr},
    {"map.overlay.legacy", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"merge.dl.endeol", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"net.autotune", 0, 1, 0, 2, 1, 1, 1, nullptr},
    {"net.bufsize", 0, 65536, 1, INT32_MAX, 1, 1024, 65536, nullptr},
    {"net.delta.rpl.minsize", 0, 131072, 0, INT32_MAX, 1, 1024, 131072, nullptr},
    {"net.delta.rpl.threshold", 0, 90, 0, 100, 1, 1, 90, nullptr},
    {"net.delta.transfer.minsize", 0, 131072, 0, INT32_MAX, 1, 1024, 131072, nullptr},
    {"net.delta.transfer.threshold", 0, 90, 0, 100, 1, 1, 90, nullptr},
    {"net.keepalive.disable", 0, 0, 0, 1, 1, 1000, 0, nullptr},
    {"net.keepalive.idle", 0, 180, 0, INT32_MAX, 1, 1000, 180, nullptr},
    {"net.keepalive.interval", 0, 20, 0, INT32_MAX, 1, 1000, 20, nullptr},
    {"net.keepalive.count", 0, 6, 0, INT32_MAX, 1, 1000, 6, nullptr},
    {"net.heartbeat.interval", 0, 2000, 1, INT32_MAX, 1, 1000, 2000, nullptr},
    {"net.heartbeat.wait", 0, 2000, 1, INT32_MAX, 1, 1000, 2000, nullptr},
    {"net.heartbeat.missing.interval", 0, 2000, 1, INT32_MAX, 1, 1000, 2000, nullptr},
    {"net.heartbeat.missing.wait", 0, 4000, 1, INT32_MAX, 1, 1000, 4000, nullptr},
    {"net.heartbeat.missing.count", 0, 5, 1, 100, 1, 1, 5, nullptr},
    {"net.maxfaultpub", 0, 100, 0, INT32_MAX, 1, 1, 100, nullptr},
    {"net.maxclosewait", 0, 1000, 0, INT32_MAX, 1, 1024, 1000, nullptr},
    {"net.maxwait", 0, 0, 0, INT32_MAX, 1, 1024, 0, nullptr},
    {"net.nagle", 0, 2, 0, 2, 1, 1, 2, nullptr},
    {"net.parallel.max", 0, 0, 0, 100, 1, 1, 0, nullptr},
    {"net.parallel.threads", 0, 0, 0, 100, 1, 1, 0, nullptr},
    {"net.parallel.batch", 0, 8, 1, INT32_MAX, 1, 1000, 8, nullptr},
    {"net.parallel.batchsize", 0, 524288, 1, INT32_MAX, 1, 1024, 524288, nullptr},
    {"net.parallel.checkalive", 0, 1, 0, 16384, 1, 1, 1, nullptr},
    {"net.parallel.min", 0, 9, 2, INT32_MAX, 1, 1000, 9, nullptr},
    {"net.parallel.minsize", 0, 589824, 1, INT32_MAX, 1, 1024, 589824, nullptr},
    {"net.parallel.shelve.threads", 0, 0, 0, 100, 1, 1024, 0, nullptr},
    {"net.parallel.shelve.batch", 0, 8, 1, INT32_MAX, 1, 1000, 8, nullptr},
    {"net.parallel.shelve.min", 0, 9, 2, INT32_MAX, 1, 1000, 9, nullptr},
    {"net.parallel.submit.threads", 0, 0, 0, 100, 1, 1, 0, nullptr},
    {"net.parallel.submit.batch", 0, 8, 1, INT32_MAX, 1, 1000, 8, nullptr},
    {"net.parallel.submit.min", 0, 9, 2, INT32_MAX, 1, 1000, 9, nullptr},
    {"net.parallel.sync.svrthreads", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"net.quickack", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"net.rcvbuflowmark", 0, 0, 0, 32768, 1, 1024, 0, nullptr},
    {"net.rcvbufmaxsize", 0, 104857600, 1, 1073741824, 1, 1024, 104857600, nullptr},
    {"net.rcvbufsize", 0, 1048576, 1, INT32_MAX, 1, 1024, 1048576, nullptr},
    {"net.reuseport", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"net.rfc3484", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"net.sendlimit", 0, 4096, 1, INT32_MAX, 1, 1024, 4096, nullptr},
    {"net.tcpsize", 0, 524288, 1024, 268435456, 1024, 1024, 524288, nullptr},
    {"net.backlog", 0, 128, 1, 65536, 1, 1024, 128, nullptr},
    {"net.x3.minsize", 0, 524288, 0, INT32_MAX, 1024, 1024, 524288, nullptr},
    {"proxy.deliver.fix", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"proxy.monitor.interval", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"proxy.monitor.level", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"proxy.clearcachethresh", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"proxy.suppresswarnings", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rcs.maxinsert", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rcs.nofsync", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rmt.allow.remoteuser", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rmt.enforce.serviceusertype", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpc.delay", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpc.durablewait", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"rpc.himark", 0, 2000, 2000, INT32_MAX, 1, 1024, 2000, nullptr},
    {"rpc.lowmark", 0, 700, 700, INT32_MAX, 1, 1024, 700, nullptr},
    {"rpc.ipaddr.mismatch", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"rpl.archive.graph", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.awaitjnl.count", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.awaitjnl.interval", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.buffer.release", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.checksum.auto", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.checksum.change", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.checksum.table", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.compress", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.counter.hook", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.deferred.sends", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.filter.expand", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.filter.expand.batch", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.filter.expand.threads", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.filter.restrict", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.filter.restrict.batch", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.filter.restrict.threads", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.jnl.batch.size", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.jnlwait.adjust", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.jnlwait.interval", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.jnlwait.max", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.journal.ack", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.journal.ack.min", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.journalcopy.location", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.labels.global", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.replay.userrp", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.track.behind", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.track.behind.interval", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.verify.cache", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.verify.shared", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.pull.archivedepots", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"run.clientexts.allow", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"run.move.allow", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"run.obliterate.allow", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"run.prune.allow", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"run.renameclient.allow", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"run.unzip.user.allow", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"run.users.authorize", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.commandlimits", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.ctrlc.filecleanup", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.extensions.allow.admin", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.extensions.allow.unsigned", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.filecharset", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.locks.archive", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.locks.sync", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.locks.global", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.allowfetch", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.allowpush", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.allowremotelocking", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.allowrewrite", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.global.client.views", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.oom_adj_score", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.maxcommands", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"server.maxcommands.allow", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"filetype.bypasslock", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"filetype.maxtextsize", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"spec.hashbuckets", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"spec.custom", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"streamview.dots.low", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"streamview.sort.remap", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"submit.collision.check", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"submit.forcenoretransfer", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"submit.noretransfer", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"submit.allowbgtransfer", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"submit.autobgtransfer", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"submit.unlocklocked", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"submit.storagefields", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"trait.storagedepot.min", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"switch.stream.unrelated", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"push.unlocklocked", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"sys.memory.poolfree", 0, 0, 0, INT32_MAX, 1, 1024, 0, nullptr},
    {"sys.memory.procfree", 0, 0, 0, INT32_MAX, 1, 1024, 0, nullptr},
    {"sys.memory.poolgrowinc", 0, 0, 0, INT32_MAX, 1, 1024, 0, nullptr},
    {"sys.memory.procgrowinc", 0, 0, 0, INT32_MAX, 1, 1024, 0, nullptr},
    {"sys.memory.subpools", 0, 0, 0, INT32_MAX, 1, 1024, 0, nullptr},
    {"sys.memory.limit", 0, 0, 0, INT32_MAX, 1, 1024, 0, nullptr},
    {"sys.memory.debug", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"cmd.memory.poolfree", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"cmd.memory.procfree", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"cmd.memory.limit", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"cmd.memory.flushpool", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"cmd.memory.listpools", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"cmd.memory.chkpt", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"sys.memory.mi.showerrors", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"sys.memory.mi.showstats", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"sys.memory.mi.verbose", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"sys.memory.mi.eagercommit", 0, 1, 0, 1, 1, 1, 1, nullptr},
    {"sys.memory.mi.arenaeagercommit", 0, 2, 0, 1, 1, 1, 2, nullptr},
    {"sys.memory.mi.purgedecommits", 0, 1, 0, 1, 1, 1, 1, nullptr},
    {"sys.memory.mi.allowlargeospages", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"sys.memory.mi.reservehugeospages", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"sys.memory.mi.reservehugeospagesat", 0, -1, -1, INT32_MAX, 1, 1, -1, nullptr},
    {"sys.memory.mi.reserveosmemory", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"sys.memory.mi.deprecatedsegmentcache", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"sys.memory.mi.deprecatedpagereset", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"sys.memory.mi.abandonedpagepurge", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"sys.memory.mi.deprecatedsegmentreset", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"sys.memory.mi.eagercommitdelay", 0, 1, 0, INT32_MAX, 1, 1, 1, nullptr},
    {"sys.memory.mi.purgedelay", 0, 10, 0, INT32_MAX, 1, 1, 10, nullptr},
    {"sys.memory.mi.usenumanodes", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"sys.memory.mi.limitosalloc", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"sys.memory.mi.ostag", 0, 100, 0, INT32_MAX, 1, 1, 100, nullptr},
    {"sys.memory.mi.maxerrors", 0, 16, 0, INT32_MAX, 1, 1, 16, nullptr},
    {"sys.memory.mi.maxwarnings", 0, 16, 0, INT32_MAX, 1, 1, 16, nullptr},
    {"sys.memory.mi.maxsegmentreclaim", 0, 8, 0, INT32_MAX, 1, 1, 8, nullptr},
    {"sys.memory.mi.destroyonexit", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"sys.memory.mi.arenareserve", 0, 131072, 0, INT32_MAX, 1, 1, 131072, nullptr},
    {"sys.memory.mi.arenapurgemult", 0, 10, 0, INT32_MAX, 1, 1, 10, nullptr},
    {"sys.memory.mi.purgeextenddelay", 0, 1, 0, INT32_MAX, 1, 1, 1, nullptr},
    {"sys.memory.stacksize", 0, 0, 0, 16384, 1, 1024, 0, nullptr},
    {"sys.pressure.max.pause.time", 0, 300, 0, INT32_MAX, 1, 1, 300, nullptr},
    {"sys.pressure.max.paused", 0, 1000, 0, INT32_MAX, 1, 1, 1000, nullptr},
    {"sys.pressure.mem.high", 0, 95, 0, 100, 1, 1, 95, nullptr},
    {"sys.pressure.mem.high.duration", 0, 1000, 100, INT32_MAX, 1, 1, 1000, nullptr},
    {"sys.pressure.mem.medium", 0, 80, 0, 100, 1, 1, 80, nullptr},
    {"sys.pressure.mem.medium.duration", 0, 1000, 100, INT32_MAX, 1, 1, 1000, nullptr},
    {"sys.pressure.os.cpu.high", 0, 100, 0, 100, 1, 1, 100, nullptr},
    {"sys.pressure.os.cpu.high.duration", 0, 2000, 100, INT32_MAX, 1, 1, 2000, nullptr},
    {"sys.pressure.os.mem.high", 0, 70, 0, 100, 1, 1, 70, nullptr},
    {"sys.pressure.os.mem.high.duration", 0, 2000, 100, INT32_MAX, 1, 1, 2000, nullptr},
    {"sys.pressure.os.mem.medium", 0, 40, 0, 100, 1, 1, 40, nullptr},
    {"sys.pressure.os.mem.medium.duration", 0, 2000, 100, INT32_MAX, 1, 1, 2000, nullptr},
    {"sys.rename.max", 0, 10, 10, INT32_MAX, 1, 1000, 10, nullptr},
    {"sys.rename.wait", 0, 1000, 50, INT32_MAX, 1, 1000, 1000, nullptr},
    {"sys.threading.groups", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"sys.types.allow64", 0, 0, 0, 3, 1, 1, 0, nullptr},
    {"sys.types.text.storage.behavior", 0, 1, 0, 1, 1, 1, 1, nullptr},
    {"rpl.forward.all", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.forward.login", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.pull.position", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.pull.reload", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"ssl.secondary.suite", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"ssl.client.timeout", 0, 30, 1, INT32_MAX, 1, 1, 30, nullptr},
    {"ssl.client.tls.version.min", 0, 12, 10, 13, 1, 1, 12, nullptr},
    {"ssl.client.tls.version.max", 0, 13, 10, 13, 1, 1, 13, nullptr},
    {"ssl.client.trust.name", 0, 1, 0, 2, 1, 1, 1, nullptr},
    {"ssl.client.cert.validate", 0, 1, 0, 2, 1, 1, 1, nullptr},
    {"ssl.tls.version.min", 0, 12, 10, 13, 1, 1, 12, nullptr},
    {"ssl.tls.version.max", 0, 12, 10, 13, 1, 1, 12, nullptr},
    {"ssl.enable.etm", 0, 1, 0, 1, 1, 1, 1, nullptr},
    {"ssl.handshake.blocking", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {"triggers.io", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"istat.mimic.ichanges", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"info.tarnauth.usercheck", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"auth.autologinprompt", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"rpl.submit.nocopy", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"auth.2fa.persist", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"auth.tickets.nounlocked", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"auth.sso.allow.passwd", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"auth.sso.nonldap", 0, 0, 0, INT32_MAX, 1, 1, 0, nullptr},
    {"zlib.compression.level", 0, -1, -1, 9, 1, 1, -1, nullptr},
    {"zlib.disable.optim", 0, 0, 0, 1, 1, 1, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

// Columns: name, isSet, defaultValue, value, description.
StringTunableEntry Tunables::text[TUN_LAST - TUN_LAST_NUMERIC + 1] = {
    {"lbr.scan.ignore_pattern", 0, nullptr, nullptr, nullptr},
    {"security.digest", 0, "sha256", nullptr, nullptr},
    {"ssl.client.ca.path", 0, nullptr, nullptr, nullptr},
    {"ssl.client.cipher.list", 0, nullptr, nullptr, nullptr},
    {"ssl.client.cipher.suites", 0, nullptr, nullptr, nullptr},
    {"ssl.cipher.list", 0, nullptr, nullptr, nullptr},
    {"ssl.cipher.suites", 0, nullptr, nullptr, nullptr},
    {"ssl.keylog.file", 0, nullptr, nullptr, nullptr},
    {"s3.error.retry", 0, nullptr, nullptr, nullptr},
    {"s3.credentialerror.retry", 0, nullptr, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr},
};

// Rows are found by index, so their order has to match the position constants; a row inserted in
// the middle needs its constant at the same place, which a count cannot show. The extra row is the
// one with the null name that stops the name search in SetList.
static_assert(sizeof(Tunables::numeric) / sizeof(TunableEntry) == TUN_LAST_NUMERIC + 1);

namespace {

// Digits beyond this are ignored: the value is clamped anyway, and 64 bits
// with room for a unit squared cannot overflow.
constexpr int64_t kAccumulatorCap = int64_t{1} << 40;

// Multiplies a number by its suffix factor and holds the product within 2^50 either way (2^40 ×
// 1024). 64 × 1024 gives 65536 and passes unchanged. The bound is far outside the 32-bit limits in
// the table, so a number cut to it is still seen as too large or too small by the range check in
// SetNumeric.
int64_t Scale(int64_t v, int64_t by)
{
    int64_t r = v * by;
    if (r > kAccumulatorCap * 1024)
        return kAccumulatorCap * 1024;
    if (r < -kAccumulatorCap * 1024)
        return -kAccumulatorCap * 1024;
    return r;
}

// Parses the bytes from p up to end as an optional minus, decimal digits and an optional k or m,
// then fits the number to the row and stores it. There is no error result: text without digits at
// this place counts as 0, and whatever follows the number is ignored, so 12abc gives 12. The bytes
// need no closing NUL, which is why every read is guarded by p < end.
void SetNumeric(TunableEntry& t, const char* p, const char* end)
{
    bool negative = false;
    // One minus is taken and no plus: for +5 the digit loop stops at once and the number is 0. A
    // negative number survives only in rows whose minimum is below zero. For
    // zlib.compression.level -1 stays -1 and -5 becomes -1, while a row with minimum 0 turns both
    // into 0.
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    // Starting at 0 also decides the empty case. An item such as net.parallel.min= or the bare
    // name net.parallel.min has nothing to read here, keeps 0 and is raised to the row's minimum,
    // 2.
    int64_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        // The test guards only the arithmetic; the loop goes on over the remaining digits so that
        // p still ends at the suffix. Of fourteen nines, thirteen are used: twelve are still below
        // 2^40 and the thirteenth lifts v over it. Without a suffix the lost digit makes no
        // difference, as the number is already beyond each 32-bit maximum.
        if (v < kAccumulatorCap)
            v = v * 10 + (*p - '0');
    }
    if (negative)
        v = -v;

    // The factor comes from the row, not from the letter: 512k is 524288 for net.tcpsize (unit
    // 1024), 8k is 8000 for net.parallel.batch (unit 1000), and 2k stays 2 for db.peeking (unit
    // 1). Scaling has to precede the range check, which compares final numbers with min and max.
    if (p < end && (*p == 'k' || *p == 'K')) {
        v = Scale(v, t.unit);
        ++p;
    }
    // The letter m means the unit squared, so 1m is 1048576 where the unit is 1024 and 1000000
    // where it is 1000. The first factor is widened so that the square is formed in 64 bits. The
    // pointer stays put because nothing after this suffix is read.
    if (p < end && (*p == 'm' || *p == 'M'))
        v = Scale(v, int64_t{t.unit} * t.unit);

    // Round in 64 bits and clamp after rounding, so that a value near the
    // top of the range can neither overflow nor pass the maximum; the
    // maximum itself is taken down to a multiple of roundTo where needed.
    if (v < t.min)
        v = t.min;
    // With the minimum test above, this puts v in the row's range before rounding;
    // net.parallel.max=500 becomes 100 here. A row has to keep min at or below max, otherwise the
    // second test would undo the first.
    if (v > t.max)
        v = t.max;
    // The mask holds the low bits to clear: 1023 for a roundTo of 1024, and 0 for a roundTo of 1,
    // which leaves v as it is. This works only when roundTo is a power of two; 1000 would give
    // 999, whose bits do not line up with multiples of 1000.
    int64_t mask = t.roundTo > 1 ? int64_t{t.roundTo} - 1 : 0;
    // Adding the mask first makes this round up: net.tcpsize=5000 gives 6023, and clearing the low
    // ten bits leaves 5120. An exact multiple stays as it is, 4096 + 1023 = 5119 going back to
    // 4096.
    v = (v + mask) & ~mask;
    // Rounding up can leave the range again. filesys.extendlowmark=2147483647 rounds to
    // 2147483648, one more than its maximum, and is brought back to 2147482624, the highest
    // multiple of 1024 that fits. Without this step the cast below would get a number that no
    // int32_t can hold.
    if (v > t.max) {
        v = int64_t{t.max} & ~mask;
        // Applies when no multiple lies between min and max, as in a range of 1100 to 1500 with
        // steps of 1024: 1200 rounds up to 2048, the step down gives 1024, and the row takes 1500.
        // Staying inside the range wins over being a multiple.
        if (v < t.min)
            v = t.max;
    }

    // Only the first setting saves the old value, so the built-in default outlives later ones:
    // net.parallel.batch set to 16 and then to 32 still has 8 in savedDefault. The test must
    // therefore stay ahead of the line that raises isSet.
    if (!t.isSet)
        t.savedDefault = t.value;
    t.value = static_cast<int32_t>(v);
    // Raised even when the stored number equals the default, so IsSet reports that a value was
    // given, not that it differs.
    t.isSet = 1;
}

// Replaces a text row's value with a NUL-ended copy of the bytes from p up to end. The copy is
// needed because those bytes lie inside the caller's list, where a comma may follow instead of a
// NUL, and because the row outlives the call. The row owns value and frees it on the next change;
// defaultValue can point to a literal and must not be passed to free.
void SetText(StringTunableEntry& t, const char* p, const char* end)
{
    // Lowered while the pointer is exchanged and raised again last. GetString looks at this flag
    // before value, so with the flag down it answers with the default.
    t.isSet = 0;
    // Kept aside so that the old block is released only after the row points to the new one; value
    // is then at no moment a pointer to freed memory. On the first setting this is null, which
    // free accepts.
    char* old = t.value;
    // An item such as ssl.keylog.file= gives n = 0. The extra byte for the closing NUL then makes
    // the copy a valid empty text, so the row counts as set to nothing rather than as unset.
    size_t n = static_cast<size_t>(end - p);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(copy, p, n);
    copy[n] = 0;
    t.value = copy;
    t.isSet = 1;
    std::free(old);
}

// Compares a table name, which ends in NUL, with n bytes of the list, which need not. The match is
// exact and case-sensitive: the item net does not match net.nagle, nor does NET match the row net.
bool NameIs(const char* name, const char* item, size_t n)
{
    // The length test comes first for two reasons: it rejects prefixes, and it keeps memcmp from
    // reading past the end of a shorter table name. An empty item has n = 0 and matches nothing,
    // because no row has an empty name.
    return std::strlen(name) == n && std::memcmp(name, item, n) == 0;
}

}  // namespace

// Takes NUL-ended text, which may be null; null changes nothing, just as an empty list does. The
// length is counted here and the work is left to the other SetList, so both forms follow the same
// rules.
void Tunables::SetList(const char* list)
{
    if (list)
        SetList(StrPtr(list, static_cast<int>(std::strlen(list))));
}

// Applies a comma-separated list of name=value items from left to right. When a name occurs twice
// the later item wins: net.tcpsize=2k,net.tcpsize=4k leaves 4096. An unknown name is passed over
// without a report and the rest of the list still takes effect. Blanks are not trimmed, so a blank
// after a comma becomes part of the next name and keeps it from matching.
void Tunables::SetList(const StrPtr& list)
{
    const char* p = list.Text();
    const char* end = p + list.Length();
    while (p < end) {
        // A comma ends the item wherever it stands, since nothing quotes or escapes it. A text
        // value can therefore hold none: ssl.cipher.list=A,B stores A and then looks for a row
        // named B.
        const char* itemEnd = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
        if (!itemEnd)
            itemEnd = end;
        // The search stops at itemEnd, so in rpc,net=3 the item rpc does not pick up the equals
        // sign of its neighbour. The first sign splits the item and later ones stay in the value:
        // with a=b=c the value is b=c.
        const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(itemEnd - p)));
        const char* nameEnd = eq ? eq : itemEnd;
        // Without an equals sign the value is the empty range at itemEnd. A numeric row then gets
        // 0, or its minimum if that is higher, and a text row gets an empty text. A bare name thus
        // does not switch a row on by giving it 1.
        const char* value = eq ? eq + 1 : itemEnd;
        size_t n = static_cast<size_t>(nameEnd - p);

        bool applied = false;
        // Walks the table until the null name, so the closing row must stay last. Numbers are
        // tried before texts, and a name present in both tables would reach only the numeric row.
        // Names are compared one after another, so the rows need no sorting and can keep the order
        // of the position constants.
        for (TunableEntry* t = numeric; t->name && !applied; ++t) {
            if (NameIs(t->name, p, n)) {
                SetNumeric(*t, value, itemEnd);
                applied = true;
            }
        }
        // Does nothing when a numeric row matched, since applied is part of the condition. For an
        // unknown name it runs to the closing row and applied stays false.
        for (StringTunableEntry* t = text; t->name && !applied; ++t) {
            if (NameIs(t->name, p, n)) {
                SetText(*t, value, itemEnd);
                applied = true;
            }
        }
        // A recognized item also turns off buffering of stdout, so later output appears as it is
        // written rather than when a buffer fills. This side effect reaches the whole process; it
        // is repeated for each applied item and does not happen when the list holds only unknown
        // names.
        if (applied)
            std::setvbuf(stdout, nullptr, _IONBF, 0);
        // Skips the comma. After the last item itemEnd equals end, so p lands beyond end and the
        // loop stops. A comma at the very end of the list brings p exactly to end, and no empty
        // item is processed for it.
        p = itemEnd + 1;
    }
}

// Tells whether SetList has given the row at this position a value, for both tables through one
// numbering. A position outside them answers 0, the same as a row still at its default, so a
// caller cannot tell the two apart.
int Tunables::IsSet(int position)
{
    if (position >= 0 && position < TUN_LAST_NUMERIC)
        return numeric[position].isSet;
    // Text positions go on where the numeric ones stop, so the offset is taken off first:
    // TUN_LAST_NUMERIC is text[0], and TUN_LAST_NUMERIC + 1 is text[1], security.digest.
    if (position >= TUN_LAST_NUMERIC && position < TUN_LAST)
        return text[position - TUN_LAST_NUMERIC].isSet;
    return 0;
}

// Fetches the effective text of a text row: the given value if there is one, otherwise the
// built-in default. A row with neither, such as ssl.keylog.file while unset, yields the buffer as
// it was constructed, and so does a position outside the text table. IsSet is the way to tell an
// unset row from one set to empty text.
StrBuf Tunables::GetString(int position)
{
    StrBuf out;
    // Unlike IsSet this takes only text positions; a numeric one would give a negative index
    // below.
    if (position < TUN_LAST_NUMERIC || position >= TUN_LAST)
        return out;
    // The given value wins even when it is empty, because the test below asks for a non-null
    // pointer and not for a length: after security.digest= the result is empty text, not sha256.
    const StringTunableEntry& t = text[position - TUN_LAST_NUMERIC];
    if (t.isSet && t.value)
        out.Set(t.value);
    else if (t.defaultValue)
        out.Set(t.defaultValue);
    return out;
}
