# Every call of every sequence goes through the shared runner's allocation sweep and twin
# comparison: at 350 cases the sequences run some 18000 calls through it.
kvelo_add_property(prop_design CASES 350)
