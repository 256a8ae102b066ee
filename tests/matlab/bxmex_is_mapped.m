function mapped = bxmex_is_mapped(file)
  % Whether file is mapped into this process, that is, still loaded.
  mapped = !isempty(strfind(fileread('/proc/self/maps'), canonicalize_file_name(file)));
end
