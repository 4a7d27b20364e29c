# Every call of every sequence goes through the shared runner's allocation sweep and twin
# comparison: at 500 cases the sequences run some 26000 calls through it.
kvelo_add_property(prop_design CASES 500)
