# Dense C++ matrices: 2000 cases, so that each want-of-memory operation meets a shortage of
# the library heap (the rarest, Mv, six times in 3000). About 5 s in Release, 28 s sanitized.
kvelo_add_property(prop_mat CASES 2000)
