// GLib keeps every outgrown block of its quark table for the life of the
// process (lock-free readers may still hold it); the first block, 16 KiB from
// the library's constructor, is reported as a leak once GStreamer has
// registered enough quarks. GLib is built without frame pointers, so only
// the slow unwinder follows that allocation back to the constructor
// ("_dl_init" in tests/lsan.supp). Read only by AddressSanitizer builds.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
