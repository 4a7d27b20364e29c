# The work space reads its whole data file back after every command: 250 cases, about 8 s in
# Release and 30 s under the sanitizers on one core.
kvelo_add_property(prop_rt_sys CASES 250)
