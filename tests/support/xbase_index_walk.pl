#!/usr/bin/perl
# Walks an index file with Perl's XBase::Index (Debian's libdbd-xbase-perl), an
# xBase reader written independently of ours, and prints the record numbers in
# the order it reads them, one per line.
#
#   xbase_index_walk.pl INDEXFILE [TAG]
#
# The format follows the extension (.ntx, .ndx, .cdx, .mdx); TAG picks a tag
# of a .cdx or .mdx file. Exit status 2 when the module cannot read the file.
#
# Known misreadings of the module, for whoever compares against it: an NTX
# with a FOR condition, a descending CDX tag, and some trees deeper than two
# levels come out in an order that is not the file's.
use strict;
use warnings;
use XBase::Index;

my ($file, $tag) = @ARGV;
die "usage: $0 INDEXFILE [TAG]\n" unless defined $file;
# Only the walk is wanted, never the key values, so every key is read as text
# (the module would otherwise need the table to learn the key's type).
my @options = ('type' => 'C');
push @options, ('tag' => $tag) if defined $tag;
my $index = XBase::Index->new($file, @options);
if (!$index) {
    print STDERR "XBase::Index cannot open $file: ", (XBase::Index->errstr() // 'unknown error'), "\n";
    exit 2;
}
$index->prepare_select;
while (my ($key, $recno) = $index->fetch) {
    print "$recno\n";
}
exit 0;
