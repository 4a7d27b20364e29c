# Kriging fits are the costly part of every command, more so the designs of up to 200 samples
# and the long double reference every solved model is held to: 200 cases take about 20 s in
# the Release build and a few minutes in the sanitized one.
kvelo_add_property(prop_kriging CASES 200)
