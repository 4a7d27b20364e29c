# One command in four goes through the shared runner's allocation sweep (every command of the
# command fuzz target does): at 1000 cases the sanitized run takes about 35 s on one core.
kvelo_add_property(prop_design CASES 1000)
