/* Added to the default layout of every program: the name tables that the
   compiler writes beside split debug information are left out of the link. */
SECTIONS
{
  /DISCARD/ : { *(.debug_gnu_pubnames) *(.debug_gnu_pubtypes) }
}
INSERT AFTER .text;
