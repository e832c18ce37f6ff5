#ifndef TESRAK_IO_DIRECTWRITEDRIVER_H
#define TESRAK_IO_DIRECTWRITEDRIVER_H

#include <hdf5.h>

namespace Tesrak::io {

// Sets `fapl` to a file driver that writes a file as HDF5's default (sec2)
// driver does, to the byte, but sends the bulk of it, written once at the
// growing end of the file, to the disk with O_DIRECT from a thread of its
// own: a file of gigabytes written in one pass then costs neither the page
// cache's copy nor its fresh pages (slow to come by on a virtual machine
// that hands freed memory back to its host), nor a long fsync at the end.
// The writes at the end of the file are gathered in two aligned staging
// buffers of a few megabytes; what HDF5 writes below them (its metadata,
// updated in place) and reads go through an ordinary descriptor, after any
// direct write they overlap has finished. Where O_DIRECT is refused (tmpfs,
// some network file systems) or the kernel's pages are larger than the
// alignment, everything is written through the ordinary descriptor; with an
// HDF5 other than 1.10, whose driver table this one is laid out as, the
// default driver is kept. Only for files that are created, not opened.
void use_direct_writes(hid_t fapl);

} // namespace Tesrak::io

#endif
