# The vector-side harness runs many cases: its commands are cheap and the faults it looks for
# (overflow beside a finite part, opposite overflows) are rare draws. About 1 s in Release.
kvelo_add_property(prop_cm_vec CASES 3000)
