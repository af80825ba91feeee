// Stands in for the double-byte converters until they are built: the factory
// and the cache report those pairs as unsupported. The file that defines the
// converters replaces this one.
#include "support/charsetcvt.h"

CharSetCvt* CreateDoubleByteCvt(int, bool) { return nullptr; }
