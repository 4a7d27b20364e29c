# The vector-side harness runs many cases: its commands are cheap and the faults it looks for
# (wrapping sums, refusals that must change nothing) are rare draws. Its runner property sweeps
# the allocations of one draw in three; one sequence in five routes one call through it. 2000
# cases: about 4 s in Release, about 50 s under the sanitizers on a loaded machine (8 s more
# than before the sequences went through the runner).
kvelo_add_property(prop_cm_ivec CASES 2000)
