# Element storages: every storage operation's call goes through the shared runner, which fails
# each allocation in turn; 500 cases per property reach every kind, every command of the
# storages' command set and each of its aliased operands at the CI seed (the command set adds
# about 8 s sanitized, 3 s in Release).
kvelo_add_property(prop_ptr CASES 500)
