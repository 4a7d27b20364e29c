# Files are written and read back by every command: 200 cases, 8 to 30 s in Release on one core
# (the time is the file system's: 8 s under the sanitizers on a quiet disk).
kvelo_add_property(prop_rt_files CASES 200)
