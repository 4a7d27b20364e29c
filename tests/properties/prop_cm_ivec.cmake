# The vector-side harness runs many cases: its commands are cheap and the faults it looks for
# (wrapping sums, refusals that must change nothing) are rare draws. Its runner property sweeps
# the allocations of one draw in three. 2000 cases: about 3.5 s in Release, about 30 s under
# the sanitizers on one core.
kvelo_add_property(prop_cm_ivec CASES 2000)
