# Every call of every sequence goes through the shared runner's allocation sweep and twin
# comparison: at 250 cases the sequences run some 13000 calls through it.
kvelo_add_property(prop_design CASES 250)
