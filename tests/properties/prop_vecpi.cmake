# Every call of every sequence goes through the shared runner (every aliasing pattern, the
# references, the allocation sweep and the twin): at 500 cases some 37000 calls.
kvelo_add_property(prop_vecpi CASES 500)
