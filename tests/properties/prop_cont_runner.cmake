# The matrices through the shared runner: 400 cases per element type, so that each of the 28
# operations runs several times at the CI seed (and order 100 now and then).
kvelo_add_property(prop_cont_runner CASES 400)
