# The Windows executable: the application manifest embedded, and linked
# statically (libgcc, libstdc++, winpthread), so that it needs no DLL beyond
# the system's.
enable_language(RC)
target_sources(bootlay PRIVATE src/bootlay.rc)
target_link_options(bootlay PRIVATE -static)
