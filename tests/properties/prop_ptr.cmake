# Element storages: every storage operation's call goes through the shared runner, which fails
# each allocation in turn; 500 cases per property reach every kind at the CI seed.
kvelo_add_property(prop_ptr CASES 500)
