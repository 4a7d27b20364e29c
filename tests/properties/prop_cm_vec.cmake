# The vector-side harness runs many cases: its commands are cheap and the faults it looks for
# (overflow beside a finite part, opposite overflows) are rare draws. Its runner property sweeps
# the allocations of one draw in four. About 3 s in Release, about 31 s under the sanitizers.
kvelo_add_property(prop_cm_vec CASES 3000)
