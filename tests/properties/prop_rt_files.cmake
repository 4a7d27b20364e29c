# Files are written and read back by every command, and every call goes through the runner's
# allocation sweep on a copy: 120 cases of sequences to size 60 (ReadBack reads every record
# written so far, so a sequence costs its length squared). On one core: 6 s of CPU in Release,
# the rest of the time the file system's (the keyword rewrites sync their file).
kvelo_add_property(prop_rt_files CASES 120 SIZE 60)
