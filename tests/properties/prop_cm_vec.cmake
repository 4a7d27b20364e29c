# The vector-side harness runs many cases: its commands are cheap and the faults it looks for
# (overflow beside a finite part, opposite overflows) are rare draws. Its runner property sweeps
# the allocations of one draw in four; the model properties route one call in twelve through it.
# About 3.5 s in Release, about 45-50 s under the sanitizers on a loaded machine (8 s more than
# before the model properties went through the runner).
kvelo_add_property(prop_cm_vec CASES 3000)
