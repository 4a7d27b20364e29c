# Every work space call goes through the shared runner on a work space made afresh, and the
# work space reads its whole data file back after every command: 80 cases, about 12 s in
# Release on one core.
kvelo_add_property(prop_rt_sys CASES 80)
