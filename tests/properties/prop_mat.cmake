# Dense C++ matrices: every command's call goes through the shared runner, which fails each
# allocation in turn; 300 sequences reach every command, kind and held name at the CI seed.
kvelo_add_property(prop_mat CASES 300)
