# The vector-side harness runs many cases: its commands are cheap and the faults it looks for
# (overflow beside a finite part, opposite overflows) are rare draws. 2000 cases: about 2 s in
# Release, about 28 s under the sanitizers on one core (3000 took 42 s there).
kvelo_add_property(prop_cm_ivec CASES 2000)
