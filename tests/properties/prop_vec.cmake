# Each case runs its operation under every aliasing pattern and the whole allocation sweep:
# the count is what the CI time allows for that.
kvelo_add_property(prop_vec CASES 600)
